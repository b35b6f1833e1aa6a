/*
 * Decodes one code point per call: the lead byte sets the length and the smallest value allowed,
 * and a failure returns the default one-byte result, so a caller advancing by length still moves
 * on. The position must lie inside the text.
 */
#include "host_map/utf8.hpp"

namespace hostx::host_map {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

}  // namespace

CodePoint decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80U) {
    return {lead, 1, true};
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    value = lead & 0x1FU;
    minimum = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    value = lead & 0x0FU;
    minimum = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    value = lead & 0x07U;
    minimum = 0x10000;
  } else {
    return {};
  }
  // Subtracting avoids the overflow that at + length could have.
  if (text.size() - at < length) {
    return {};
  }
  for (std::size_t index = 1; index < length; ++index) {
    const auto byte = static_cast<unsigned char>(text[at + index]);
    if (!is_continuation(byte)) {
      return {};
    }
    value = (value << 6U) | (byte & 0x3FU);
  }
  // The bytes C0 80 decode to 0, below the two-byte minimum 0x80, and are rejected as overlong.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length, true};
}

}  // namespace hostx::host_map
