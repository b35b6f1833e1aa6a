/*
 * Loops over write until no text is left, dropping what each call accepted; empty text makes no
 * call and returns 0.
 */
#include "output/descriptor_write.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace hostx {

int write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace hostx
