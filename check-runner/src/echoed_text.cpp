/*
 * Shortens and escapes text for one-line messages. The two steps are independent: echoed_value
 * cuts without escaping, so control bytes within the limit pass through it, and escaped_line
 * escapes without cutting.
 */
#include "echoed_text.hpp"

namespace check_runner::detail {

namespace {

bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

}  // namespace

std::string echoed_value(std::string_view text) {
  if (text.size() <= ECHOED_VALUE_LIMIT) {
    return std::string(text);
  }
  std::size_t end = ECHOED_VALUE_LIMIT;
  // text[end] is the first byte left out. While it continues a character, the cut moves back to
  // that character's start: a two-byte character at 59 and 60 cuts at 59.
  while (end > 0 && is_utf8_continuation(text[end])) {
    --end;
  }
  return std::string(text.substr(0, end)) + "...";
}

std::string escaped_line(std::string_view text) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20U || byte >= 0x7FU) {
      out += "\\x";
      out += DIGITS[byte >> 4U];
      out += DIGITS[byte & 0xFU];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace check_runner::detail
