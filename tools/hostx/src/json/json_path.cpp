#include "json/json_path.hpp"

#include <algorithm>

#include "vorelk/exchange/error.hpp"

namespace hostx {
namespace {

// Longest key written whole in a path.
constexpr std::size_t KEY_SHOWN_LIMIT = 60;

bool is_plain_name(std::string_view key) {
  return !key.empty() && key.size() <= KEY_SHOWN_LIMIT &&
         std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

}  // namespace

std::string member_path(std::string_view object_path, std::string_view key) {
  std::string path(object_path);
  if (is_plain_name(key)) {
    if (!path.empty()) {
      path += '.';
    }
    path += key;
    return path;
  }
  path += '[';
  if (key.size() > KEY_SHOWN_LIMIT) {
    path += vorelk_exchange::quoted_text(key.substr(0, KEY_SHOWN_LIMIT));
    path += "...";
  } else {
    path += vorelk_exchange::quoted_text(key);
  }
  path += ']';
  return path;
}

std::string element_path(std::string_view array_path, std::size_t index) {
  return std::string(array_path) + '[' + std::to_string(index) + ']';
}

std::string located_message(std::string_view source, std::string_view path,
                            std::string_view message) {
  std::string line(source);
  line += ": ";
  if (!path.empty()) {
    line += path;
    line += ": ";
  }
  line += message;
  return line;
}

}  // namespace hostx
