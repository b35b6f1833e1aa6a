/*
 * Appends SVG markup straight to the caller's string, so the order of calls is the order in the
 * document. The constructor leaves the start tag unfinished for attributes; one of empty(), text()
 * or open() then ends it, and only open() needs a later close().
 */
#include "host_map/svg_element.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "host_map/xml_text.hpp"

namespace hostx::host_map {

std::string format_coordinate(double value) {
  const double rounded = std::round(value * 100.0) / 100.0;
  std::array<char, 64> buffer{};
  // Negative zero equals 0.0 and is replaced here, so no minus sign is printed. A number too long
  // for the buffer comes out as "0".
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded == 0.0 ? 0.0 : rounded,
                    std::chars_format::fixed, 2);
  if (error != std::errc{}) {
    return "0";
  }
  std::string text(buffer.data(), end);
  // The decimal point stops the loop, so 100.00 becomes "100." and then "100", not "1".
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  return text;
}

Element::Element(std::string& out, std::string_view name) : out_(out), name_(name) {
  out_ += '<';
  out_ += name_;
}

Element& Element::attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_xml_text(out_, value);
  out_ += '"';
  return *this;
}

Element& Element::number(std::string_view name, double value) {
  return attribute(name, format_coordinate(value));
}

Element& Element::count(std::string_view name, std::uint64_t value) {
  return attribute(name, std::to_string(value));
}

void Element::empty() {
  out_ += "/>\n";
}

void Element::text(std::string_view content) {
  out_ += '>';
  append_xml_text(out_, content);
  close();
}

void Element::open() {
  out_ += ">\n";
}

void Element::close() {
  out_ += "</";
  out_ += name_;
  out_ += ">\n";
}

}  // namespace hostx::host_map
