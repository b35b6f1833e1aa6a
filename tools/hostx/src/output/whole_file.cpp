#include "output/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/descriptor_write.hpp"

namespace hostx {
namespace {

// Attempts at a temporary name that is not taken yet.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

}  // namespace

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
    if (descriptor < 0 && (errno != EEXIST || attempt + 1 == TEMPORARY_NAME_ATTEMPTS)) {
      return fail(errno);
    }
  }
  int error = write_all(descriptor, text);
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
