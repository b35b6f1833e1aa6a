#include "text/utf8_text.hpp"

namespace hostx {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The C1 control characters U+0080..U+009F, written C2 80..C2 9F: a terminal may take U+009B
// as the start of an escape sequence as it does ESC [.
constexpr unsigned char C1_LEAD = 0xC2;
constexpr unsigned char C1_LAST_SECOND = 0x9F;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

void append_hex_escape(std::string& out, std::string_view prefix, unsigned char byte) {
  out += prefix;
  out += HEX_DIGITS[byte >> 4U];
  out += HEX_DIGITS[byte & 0xFU];
}

}  // namespace

// Well-formed sequences: a lead byte gives the length and its payload bits, and the second
// byte's range is narrowed after E0 (no overlong forms), ED (no surrogates), F0 (no overlong
// forms) and F4 (nothing past U+10FFFF); every other trailing byte is 80..BF and adds six bits.
CodePoint decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80U) {
    return {lead, 1, true};
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char second_low = 0x80U;
  unsigned char second_high = 0xBFU;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    value = lead & 0x0FU;
    second_low = lead == 0xE0U ? 0xA0U : second_low;
    second_high = lead == 0xEDU ? 0x9FU : second_high;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    value = lead & 0x07U;
    second_low = lead == 0xF0U ? 0x90U : second_low;
    second_high = lead == 0xF4U ? 0x8FU : second_high;
  } else {
    return {};
  }
  if (text.size() - at < length) {
    return {};
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < second_low || second > second_high) {
    return {};
  }
  for (std::size_t index = 1; index < length; ++index) {
    const auto byte = static_cast<unsigned char>(text[at + index]);
    if (!is_continuation(byte)) {
      return {};
    }
    value = (value << 6U) | (byte & 0x3FU);
  }
  return {value, length, true};
}

std::size_t utf8_character_length(std::string_view text, std::size_t at) {
  const CodePoint point = decode_utf8(text, at);
  return point.valid ? point.length : 0;
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  // Step back over the continuation bytes of the character the limit falls in; a byte that
  // belongs to no character is a character of its own here.
  std::size_t end = limit;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) {
    --end;
  }
  if (end + utf8_character_length(text, end) <= limit) {
    return text.substr(0, limit);
  }
  return text.substr(0, end);
}

void append_escaped(std::string& out, std::string_view text, Quoting quoting) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = utf8_character_length(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      append_hex_escape(out, "\\x", byte);
      ++at;
      continue;
    }
    if (length == 2 && byte == C1_LEAD &&
        static_cast<unsigned char>(text[at + 1]) <= C1_LAST_SECOND) {
      append_hex_escape(out, "\\u00", static_cast<unsigned char>(text[at + 1]));
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20U || byte == 0x7FU) {
      append_hex_escape(out, "\\x", byte);
    } else if (quoting == Quoting::DoubleQuote && (byte == '"' || byte == '\\')) {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
}

std::string one_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, Quoting::None);
  return out;
}

}  // namespace hostx
