#pragma once

// Look-ups in a parsed host map picture: elements by class together with the row and lane
// groups around them, and attribute values as numbers.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "xml_checker.hpp"

namespace host_map_test {

// An element with the row group (class "row") and lane group (class "lane") it lies in.
struct Found {
  const XmlElement* element = nullptr;
  const XmlElement* row = nullptr;
  const XmlElement* lane = nullptr;
};

namespace detail {

inline void find_classed(const XmlElement& element, std::string_view token, const XmlElement* row,
                         const XmlElement* lane, std::vector<Found>& found) {
  if (element.has_class("row")) {
    row = &element;
  }
  if (element.has_class("lane")) {
    lane = &element;
  }
  if (element.has_class(token)) {
    found.push_back({&element, row, lane});
  }
  for (const XmlElement& child : element.children) {
    find_classed(child, token, row, lane, found);
  }
}

}  // namespace detail

// Every element whose class lists `token`, in document order.
inline std::vector<Found> find_class(const XmlElement& root, std::string_view token) {
  std::vector<Found> found;
  detail::find_classed(root, token, nullptr, nullptr, found);
  return found;
}

// Every element named `name` directly or indirectly inside `element`.
inline void find_named(const XmlElement& element, std::string_view name,
                       std::vector<const XmlElement*>& found) {
  for (const XmlElement& child : element.children) {
    if (child.name == name) {
      found.push_back(&child);
    }
    find_named(child, name, found);
  }
}

// The attribute as a number; NaN when it is missing.
inline double number(const XmlElement& element, std::string_view name) {
  const std::string* value = element.attribute(name);
  return value == nullptr ? std::nan("") : std::strtod(value->c_str(), nullptr);
}

// The attribute as an unsigned count; UINT64_MAX when it is missing.
inline std::uint64_t count(const XmlElement& element, std::string_view name) {
  const std::string* value = element.attribute(name);
  return value == nullptr ? UINT64_MAX : std::strtoull(value->c_str(), nullptr, 10);
}

inline std::string text_attribute(const XmlElement& element, std::string_view name) {
  const std::string* value = element.attribute(name);
  return value == nullptr ? std::string() : *value;
}

}  // namespace host_map_test
