#pragma once

// Writing a regular file that appears whole or not at all.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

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

// A new file beside the file it will replace, for text written piece by piece: made as
// replace_file_whole makes its temporary file, written through `descriptor`, and renamed onto
// the file by put_in_place once complete, or removed when dropped before that.
class TemporaryFile {
 public:
  // Fails with the errno value of the step that failed, leaving no file behind.
  [[nodiscard]] static std::expected<TemporaryFile, int> beside(const std::string& path);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  [[nodiscard]] int descriptor() const { return descriptor_; }
  // Closes the file once it is complete, keeping it to be put in place (or removed when dropped),
  // so that many such files need not hold a descriptor each.
  [[nodiscard]] std::expected<void, int> close();
  // Closes the file and renames it onto the path it was made beside; on failure removes it.
  [[nodiscard]] std::expected<void, int> put_in_place();

 private:
  TemporaryFile(int descriptor, std::string temporary, std::string path)
      : descriptor_(descriptor), temporary_(std::move(temporary)), path_(std::move(path)) {}

  int descriptor_;
  std::string temporary_;
  std::string path_;
};

}  // namespace hostx
