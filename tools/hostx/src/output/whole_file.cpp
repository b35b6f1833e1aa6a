#include "output/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "output/descriptor_write.hpp"

namespace hostx {
namespace {

// Attempts at a temporary name that is not taken yet.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
constexpr std::string_view TEMPORARY_PREFIX = ".vorelk-hostx.tmp-";
// The prefix, the process id, "-" and the attempt's digits.
static_assert(TEMPORARY_PREFIX.size() + 10 + 1 + 2 == TEMPORARY_NAME_MAX_BYTES &&
              TEMPORARY_NAME_ATTEMPTS <= 100);

// The folder part of `path` with its last slash ("" for a name in the current folder).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The permission bits of the file at `path`, or nothing when there is none to keep.
std::optional<mode_t> permission_bits(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return status.st_mode & static_cast<mode_t>(07777);
}

}  // namespace

std::expected<TemporaryFile, int> TemporaryFile::beside(const std::string& path) {
  const std::string folder = folder_of(path);
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; descriptor < 0; ++attempt) {
    temporary = folder + std::string(TEMPORARY_PREFIX) + std::to_string(::getpid()) + "-" +
                std::to_string(attempt);
    // 0666 less the umask, as for any new file.
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && (errno != EEXIST || attempt + 1 == TEMPORARY_NAME_ATTEMPTS)) {
      return std::unexpected(errno);
    }
  }
  TemporaryFile file(descriptor, std::move(temporary), path);
  if (const auto kept = permission_bits(path); kept && ::fchmod(descriptor, *kept) != 0) {
    return std::unexpected(errno);
  }
  return file;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      path_(std::move(other.path_)) {}

TemporaryFile::~TemporaryFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
  }
}

std::expected<void, int> TemporaryFile::close() {
  if (descriptor_ >= 0 && ::close(std::exchange(descriptor_, -1)) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

std::expected<void, int> TemporaryFile::put_in_place() {
  const auto closed = close();
  int error = closed ? 0 : closed.error();
  if (error == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(std::exchange(temporary_, {}).c_str());
    return std::unexpected(error);
  }
  temporary_.clear();
  return {};
}

std::expected<void, int> replace_file_whole(const std::string& path, std::string_view text) {
  auto file = TemporaryFile::beside(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (const int error = write_all(file->descriptor(), text); error != 0) {
    return std::unexpected(error);
  }
  return file->put_in_place();
}

}  // namespace hostx
