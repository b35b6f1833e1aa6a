#pragma once

// A minimal SVG element writer: it appends straight to the output string, escaping every
// attribute value and text content.

#include <cstdint>
#include <string>
#include <string_view>

namespace hostx::host_map {

// A coordinate: at most two decimals, no trailing zeros, never "-0".
[[nodiscard]] std::string format_coordinate(double value);

class Element {
 public:
  Element(std::string& out, std::string_view name);

  Element& attribute(std::string_view name, std::string_view value);
  Element& number(std::string_view name, double value);  // a coordinate, two decimals at most
  Element& count(std::string_view name, std::uint64_t value);

  void empty();                         // <name .../>
  void text(std::string_view content);  // <name ...>content</name>
  void open();                          // <name ...>, closed later by close()
  void close();                         // </name>

 private:
  std::string& out_;
  std::string_view name_;
};

}  // namespace hostx::host_map
