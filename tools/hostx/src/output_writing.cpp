/*
 * Both writers send their bytes through one loop over ::write and turn an errno value into a
 * message. The file writer works in a fixed order: create a uniquely named sibling, write it,
 * close it, rename it over the target. The first step to fail decides the reported error, and a
 * failure after the sibling exists also removes it.
 */
#include "output_writing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hostx {
namespace {

// Writes all of `text` to `descriptor`; on failure returns the errno value, otherwise 0.
int write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // A write may take fewer bytes than offered, so only the accepted part is dropped and the loop
    // offers the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Attempts at a temporary name that is not taken yet.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

}  // namespace

std::expected<void, std::string> write_standard_output(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    return std::unexpected(std::string("cannot write standard output: ") + std::strerror(error));
  }
  return {};
}

std::expected<void, std::string> write_file_whole(const std::string& path, std::string_view text) {
  const auto fail = [&path](int error) {
    return std::unexpected("cannot write " + path + ": " + std::strerror(error));
  };
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; descriptor < 0; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    // 0666 less the umask, as for any new file.
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; the last suffix tried is 99.
    if (descriptor < 0 && (errno != EEXIST || attempt + 1 == TEMPORARY_NAME_ATTEMPTS)) {
      return fail(errno);
    }
  }
  int error = write_all(descriptor, text);
  // An earlier write error is kept, as it is the cause.
  if (::close(descriptor) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(error);
  }
  return {};
}

}  // namespace hostx
