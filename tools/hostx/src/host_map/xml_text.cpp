/*
 * Escapes text for the picture by walking it one code point at a time: decode_utf8 says how many
 * bytes a step takes, and those bytes are copied, turned into an entity or replaced.
 */
#include "host_map/xml_text.hpp"

#include "text/utf8_text.hpp"

namespace hostx::host_map {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

bool is_xml_char(char32_t value) {
  if (value < 0x20) {
    return value == 0x09 || value == 0x0A || value == 0x0D;
  }
  return value != 0xFFFE && value != 0xFFFF;
}

}  // namespace

void append_xml_text(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const CodePoint point = decode_utf8(text, at);
    if (!point.valid || !is_xml_char(point.value)) {
      // An invalid step is one byte long, so each bad byte gets its own U+FFFD.
      out += REPLACEMENT;
    } else {
      switch (point.value) {
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '&':
          out += "&amp;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += text.substr(at, point.length);
      }
    }
    at += point.length;
  }
}

}  // namespace hostx::host_map
