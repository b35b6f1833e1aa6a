/*
 * Builds each path by adding one step to the path of the enclosing value, so a caller going down a
 * document passes each result on as the next parent.
 */
#include "json/json_path.hpp"

#include <algorithm>

#include "text/shown_text.hpp"

namespace hostx {
namespace {

// The empty key and a key longer than SHOWN_TEXT_LIMIT fail here too, so member_path puts them in
// brackets.
bool is_plain_name(std::string_view key) {
  return !key.empty() && key.size() <= SHOWN_TEXT_LIMIT &&
         std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

}  // namespace

std::string member_path(std::string_view object_path, std::string_view key) {
  std::string path(object_path);
  if (is_plain_name(key)) {
    // No dot at the root: "" and "a" give "a", then "a" and "b" give "a.b".
    if (!path.empty()) {
      path += '.';
    }
    path += key;
    return path;
  }
  path += '[';
  path += quoted_shown_text(key);
  path += ']';
  return path;
}

std::string element_path(std::string_view array_path, std::size_t index) {
  return std::string(array_path) + '[' + std::to_string(index) + ']';
}

std::string message_at_path(std::string_view path, std::string_view message) {
  if (path.empty()) {
    return std::string(message);
  }
  return std::string(path) + ": " + std::string(message);
}

}  // namespace hostx
