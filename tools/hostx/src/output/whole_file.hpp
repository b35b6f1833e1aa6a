#pragma once

// Writing a result file that appears whole or not at all.

#include <expected>
#include <string>
#include <string_view>

namespace hostx {

// Writes `text` to a new file beside `path` and renames it to `path` once it is complete, so
// that `path` is either left as it was or holds all of `text`. Creates no folders. Fails with
// "cannot write <path>: <reason>", leaving no file of its own behind.
[[nodiscard]] std::expected<void, std::string> write_file_whole(const std::string& path,
                                                                std::string_view text);

}  // namespace hostx
