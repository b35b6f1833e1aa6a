#include "host_map/xml_text.hpp"

#include "text/utf8_text.hpp"

namespace hostx::host_map {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// What a picture shows of a character: XML holds no C0 control but tab, newline and carriage
// return, nor U+FFFE and U+FFFF; and since a map may go to a terminal (-o -), no control
// character at all is written as it is: not those three, not DEL, not the C1 controls
// U+0080..U+009F, which a terminal may take as the start of an escape sequence.
bool is_shown_char(char32_t value) {
  return value >= 0x20 && !(value >= 0x7F && value <= 0x9F) && value != 0xFFFE && value != 0xFFFF;
}

}  // namespace

void append_xml_text(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const CodePoint point = decode_utf8(text, at);
    if (!point.valid || !is_shown_char(point.value)) {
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
