#include "text/shown_text.hpp"

#include "vorelk/exchange/error.hpp"

namespace hostx {
namespace {

// Longest text shown whole in a message.
constexpr std::size_t SHOWN_TEXT_LIMIT = 60;

bool is_plain(std::string_view text) {
  for (const char c : text) {
    if (c <= ' ' || c > '~' || c == '"' || c == '\\') {
      return false;
    }
  }
  return !text.empty();
}

}  // namespace

std::string shown_text(std::string_view text) {
  if (text.size() <= SHOWN_TEXT_LIMIT && is_plain(text)) {
    return std::string(text);
  }
  if (text.size() <= SHOWN_TEXT_LIMIT) {
    return vorelk_exchange::quoted_text(text);
  }
  return vorelk_exchange::quoted_text(text.substr(0, SHOWN_TEXT_LIMIT)) + "...";
}

}  // namespace hostx
