#pragma once

// Writing the tool's results: to standard output, with every failure reported, and to a file
// that appears whole or not at all.

#include <expected>
#include <string>
#include <string_view>

namespace hostx {

// Writes all of `text` to standard output (file descriptor 1). Fails with
// "cannot write standard output: <reason>", e.g. for a closed pipe (when SIGPIPE is ignored) or
// a full device.
[[nodiscard]] std::expected<void, std::string> write_standard_output(std::string_view text);

// Writes `text` to a new file beside `path` and renames it to `path` once it is complete, so
// that `path` is either left as it was or holds all of `text`. Creates no folders. Fails with
// "cannot write <path>: <reason>", leaving no file of its own behind.
[[nodiscard]] std::expected<void, std::string> write_file_whole(const std::string& path,
                                                                std::string_view text);

}  // namespace hostx
