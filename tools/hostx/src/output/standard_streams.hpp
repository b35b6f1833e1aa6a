#pragma once

// What the tool writes on its standard streams: its output, with every failure reported, and
// its one-line errors.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "text/diagnostic.hpp"

namespace hostx {

// The name errors about the tool's own use and output go under.
inline constexpr std::string_view TOOL_NAME = "vorelk-hostx";
// Longest file name and message, in bytes, written whole in an error line. No longer name can
// be opened (PATH_MAX on Linux), so cutting it loses nothing an editor could jump to.
inline constexpr std::size_t ERROR_FILE_NAME_LIMIT = 4096;
inline constexpr std::size_t ERROR_MESSAGE_LIMIT = 4096;

// Writes all of `text` to standard output (file descriptor 1). Fails with
// "cannot write standard output: <reason>", e.g. for a closed pipe (when SIGPIPE is ignored) or
// a full device.
[[nodiscard]] std::expected<void, std::string> write_standard_output(std::string_view text);

// The error line for `error` in the compilers' form, without its newline:
// "FILE:LINE:COLUMN: error: MESSAGE" where a place in a file applies, "FILE: error: MESSAGE"
// where only the file does, "vorelk-hostx: error: MESSAGE" otherwise. Control characters and
// bytes that are not UTF-8 are escaped (one_line_text), so the line is one line whatever the
// file name or message holds; a name or message past its limit is cut between characters and
// ends in "...".
[[nodiscard]] std::string error_line(const Diagnostic& error);

// The same line with another word than "error" after the place: "warning" or "note".
[[nodiscard]] std::string diagnostic_line(const Diagnostic& diagnostic, std::string_view severity);

// Writes error_line(error) and a newline on standard error; nothing more can be done when that
// fails too. Without memory for the line, writes "vorelk-hostx: error: out of memory".
void report_error(const Diagnostic& error);

// Writes `lines` on standard error, as they are; nothing more can be done when that fails.
void report_lines(std::string_view lines);

}  // namespace hostx
