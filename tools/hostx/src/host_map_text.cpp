/*
 * Turns names and numbers into text for the picture. Escaping, width estimates and label cutting
 * share one loop: decode a code point with decode_utf8, handle it, move on by its length. Because
 * that length is at least 1 even for bad input, the loops end, and because they stop only between
 * code points, no sequence is split. The number formatters use std::to_chars, which ignores the
 * locale, so the decimal separator is a point everywhere.
 */
#include "host_map_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace hostx::host_map {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";     // U+2026

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

// Surrogates need no test here, because decode_utf8 has already refused them.
bool is_xml_char(char32_t value) {
  if (value < 0x20) {
    return value == 0x09 || value == 0x0A || value == 0x0D;
  }
  return value != 0xFFFE && value != 0xFFFF;
}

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

CodePoint decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80U) {
    return {lead, 1, true};
  }
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs this many bytes. The bytes C0 80 would decode to 0 with length
  // 2; 0 is below 0x80, so the overlong form is refused.
  char32_t minimum = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    value = lead & 0x1FU;
    minimum = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    value = lead & 0x0FU;
    minimum = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    value = lead & 0x07U;
    minimum = 0x10000;
  } else {
    // A default CodePoint is invalid with length 1, so the caller skips just the lead byte and
    // tries again at the next one.
    return {};
  }
  // Must come before the loop, which reads up to text[at + length - 1]. With `at` inside the text
  // the subtraction cannot wrap.
  if (text.size() - at < length) {
    return {};
  }
  for (std::size_t index = 1; index < length; ++index) {
    const auto byte = static_cast<unsigned char>(text[at + index]);
    if (!is_continuation(byte)) {
      return {};
    }
    value = (value << 6U) | (byte & 0x3FU);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length, true};
}

void append_xml_text(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const CodePoint point = decode_utf8(text, at);
    if (!point.valid || !is_xml_char(point.value)) {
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

double estimated_width(std::string_view text, double font_size) {
  double ems = 0;
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint point = decode_utf8(text, at);
    // An invalid byte counts as one em, standing for the replacement character that
    // append_xml_text writes for it.
    ems += point.valid ? code_point_width(point.value) : 1.0;
    at += point.length;
  }
  return ems * font_size;
}

std::string fit_label(std::string_view text, double width, double font_size) {
  if (estimated_width(text, font_size) <= width) {
    return std::string(text);
  }
  // Keeps space for the ellipsis, 1.05 em wide. Ten letters "a" at size 10 need 66 pixels; in a
  // width of 50 the room is 39.5, five letters take 33 and a sixth would reach 39.6, so the label
  // is "aaaaa…". In a very narrow column the room is negative, the first code point already
  // exceeds it and the result is empty.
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

std::string format_coordinate(double value) {
  // Rounding first lets a tiny negative such as -0.001 become -0.0, which compares equal to 0.0
  // and is then printed without its sign.
  const double rounded = std::round(value * 100.0) / 100.0;
  std::array<char, 64> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded == 0.0 ? 0.0 : rounded,
                    std::chars_format::fixed, 2);
  if (error != std::errc{}) {
    return "0";
  }
  std::string text(buffer.data(), end);
  // For a finite value the two fixed decimals put a point in the text, which stops this loop
  // before the integer digits: "100.00" becomes "100", and "12.50" becomes "12.5".
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  return text;
}

std::string format_bytes(std::uint64_t bytes) {
  std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr std::array<std::string_view, 4> UNITS = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 10240) {
    return text;
  }
  auto scaled = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The second condition keeps the index inside UNITS, so huge counts stay in TiB. For 4294959104
  // the value goes from 4194296 KiB to just under 4096 MiB to just under 4 GiB, printed as "4.0
  // GiB".
  while (scaled >= 1024.0 && unit + 1 < UNITS.size()) {
    scaled /= 1024.0;
    ++unit;
  }
  std::array<char, 32> buffer{};
  // 24576 bytes give "24.0 KiB", while 102400 bytes give "100 KiB".
  const int decimals = scaled < 100.0 ? 1 : 0;
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                          std::chars_format::fixed, decimals);
  if (error == std::errc{}) {
    text += " (";
    text.append(buffer.data(), end);
    text += ' ';
    text += UNITS[unit];
    text += ')';
  }
  return text;
}

}  // namespace hostx::host_map
