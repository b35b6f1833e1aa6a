#include "host_map/label_fit.hpp"

#include "text/utf8_text.hpp"

namespace hostx::host_map {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// Advance widths in ems, a little above those of the usual sans-serif faces.
double code_point_width(char32_t value) {
  constexpr std::string_view NARROW = "iljtfrI.,:;|!'\"()[]{} `";
  constexpr std::string_view WIDE = "mwMW@%";
  if (value < 0x80) {
    const char ascii = static_cast<char>(value);
    if (NARROW.find(ascii) != std::string_view::npos) {
      return 0.42;
    }
    if (WIDE.find(ascii) != std::string_view::npos) {
      return 1.0;
    }
    return (ascii >= 'A' && ascii <= 'Z') ? 0.76 : 0.66;
  }
  // East Asian scripts and symbols take a full em; other letters about as much as capitals.
  return value >= 0x1100 ? 1.05 : 0.78;
}

}  // namespace

double estimated_width(std::string_view text, double font_size) {
  double ems = 0;
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint point = decode_utf8(text, at);
    ems += point.valid ? code_point_width(point.value) : 1.0;
    at += point.length;
  }
  return ems * font_size;
}

std::string fit_label(std::string_view text, double width, double font_size) {
  if (estimated_width(text, font_size) <= width) {
    return std::string(text);
  }
  const double room = width - code_point_width(0x2026) * font_size;
  double used = 0;
  std::size_t cut = 0;
  while (cut < text.size()) {
    const CodePoint point = decode_utf8(text, cut);
    const double next = used + (point.valid ? code_point_width(point.value) : 1.0) * font_size;
    if (next > room) {
      break;
    }
    used = next;
    cut += point.length;
  }
  if (cut == 0) {
    return {};
  }
  std::string label(text.substr(0, cut));
  label += ELLIPSIS;
  return label;
}

}  // namespace hostx::host_map
