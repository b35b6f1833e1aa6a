#include "text/shown_text.hpp"

#include "text/utf8_text.hpp"

namespace hostx {
namespace {

bool is_plain(std::string_view text) {
  for (const char c : text) {
    // Bytes above 0x7F fail whether char is signed (negative) or unsigned (above '~').
    if (c <= ' ' || c > '~' || c == '"' || c == '\\') {
      return false;
    }
  }
  // Empty text is quoted, so it shows as "" and not as nothing.
  return !text.empty();
}

}  // namespace

std::string quoted_shown_text(std::string_view text, std::size_t limit) {
  const std::string_view shown = utf8_prefix(text, limit);
  std::string out = "\"";
  append_escaped(out, shown, Quoting::DoubleQuote);
  out += '"';
  if (shown.size() < text.size()) {
    out += "...";
  }
  return out;
}

std::string shown_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit && is_plain(text)) {
    return std::string(text);
  }
  return quoted_shown_text(text, limit);
}

}  // namespace hostx
