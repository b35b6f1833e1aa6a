#pragma once

// Strict UTF-8 decoding of the names the host map draws, which come from the graph unchecked.

#include <cstddef>
#include <string_view>

namespace hostx::host_map {

// One step of strict UTF-8 decoding at `at`: the code point and the bytes it takes. An invalid
// or truncated sequence, an overlong form or a surrogate decodes as one invalid byte.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};
[[nodiscard]] CodePoint decode_utf8(std::string_view text, std::size_t at);

}  // namespace hostx::host_map
