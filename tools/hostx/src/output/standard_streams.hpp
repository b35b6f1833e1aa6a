#pragma once

// What the tool writes on its standard streams: its output, with every failure reported, and
// its one-line errors.

#include <expected>
#include <string>
#include <string_view>

namespace hostx {

// Writes all of `text` to standard output (file descriptor 1). Fails with
// "cannot write standard output: <reason>", e.g. for a closed pipe (when SIGPIPE is ignored) or
// a full device.
[[nodiscard]] std::expected<void, std::string> write_standard_output(std::string_view text);

// Writes "error: <message>" as one line on standard error; nothing more can be done when that
// fails too.
void report_error(std::string_view message);

}  // namespace hostx
