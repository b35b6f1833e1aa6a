#pragma once

// Writing a regular file that appears whole or not at all.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace hostx {

// The longest temporary name replace_file_whole gives a file: ".vorelk-hostx.tmp-", a process id
// of at most 10 digits, "-" and an attempt of at most 2.
inline constexpr std::size_t TEMPORARY_NAME_MAX_BYTES = 31;

// Writes `text` to a new file beside `path` and renames it onto `path` once it is complete, so
// that `path` is either left as it was or holds all of `text`. The new file keeps the permission
// bits of the file it replaces (0666 less the umask when there is none). Its temporary name is
// short and hidden (".vorelk-hostx.tmp-<pid>-<n>"), so any name `path` may have leaves room for
// it. Creates no folders. Fails with the errno value of the step that failed, leaving no file of
// its own behind.
[[nodiscard]] std::expected<void, int> replace_file_whole(const std::string& path,
                                                          std::string_view text);

}  // namespace hostx
