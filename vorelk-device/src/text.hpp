#pragma once

// Small pieces of the device's message text.

#include <cstdint>
#include <sstream>
#include <string>

namespace vorelk_device::detail {

// `value` in lower-case hex with 0x.
[[nodiscard]] inline std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// "1 word", "64 words".
[[nodiscard]] inline std::string count_of(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace vorelk_device::detail
