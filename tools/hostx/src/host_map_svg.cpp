/*
 * Writes an XML element piece by piece into the caller's string. The constructor leaves the start
 * tag unfinished, attribute calls extend it, and one of empty, text or open ends it; only open
 * needs a later close, since text writes the end tag itself.
 */
#include "host_map_svg.hpp"

#include "host_map_text.hpp"

namespace hostx::host_map {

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
