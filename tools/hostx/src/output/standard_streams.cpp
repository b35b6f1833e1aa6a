#include "output/standard_streams.hpp"

#include <unistd.h>

#include <cstring>

#include "output/descriptor_write.hpp"

namespace hostx {

std::expected<void, std::string> write_standard_output(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    return std::unexpected(std::string("cannot write standard output: ") + std::strerror(error));
  }
  return {};
}

void report_error(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace hostx
