/*
 * Converts between integers and the notation people type or read. Parsing picks the base from the
 * prefix, lets from_chars do the digits and then checks syntax before range.
 */
#include "text/integer_text.hpp"

#include <charconv>
#include <system_error>

#include "text/shown_text.hpp"

namespace hostx {

std::string out_of_range_message(std::string_view shown, std::uint64_t largest) {
  return std::string(shown) + " is out of range (0 to " + std::to_string(largest) + ")";
}

std::expected<std::uint64_t, std::string> parse_integer_text(std::string_view text,
                                                             std::uint64_t largest) {
  int base = 10;
  std::string_view digits = text;
  // A bare "0x" stays decimal; from_chars then stops at the 'x' and the text is refused.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // from_chars alone would take a leading '-' and stop at the first non-digit; both are refused
  // here, so that only whole, unsigned numbers pass.
  std::uint64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] =
      digits.empty() || digits[0] == '-' || digits[0] == '+'
          ? std::from_chars_result{digits.data(), std::errc::invalid_argument}
          : std::from_chars(digits.data(), end, value, base);
  // Syntax comes first: on overflow from_chars still moves past all digits, so an overlong number
  // with a trailing letter is reported as malformed, not as out of range.
  if (error == std::errc::invalid_argument || stop != end) {
    return std::unexpected(shown_text(text) + " is not a decimal or 0x hex integer");
  }
  if (error == std::errc::result_out_of_range || value > largest) {
    return std::unexpected(out_of_range_message(shown_text(text), largest));
  }
  return value;
}

std::string hex(std::uint64_t value) {
  // Sixteen hex digits hold any 64-bit value, so to_chars cannot run out of room.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

std::string hex_word(std::uint32_t value) {
  std::string text = hex(value);
  // Zeros go in behind "0x" up to ten characters: 0x53000 has seven, so three are added, giving
  // 0x00053000.
  text.insert(2, 10 - text.size(), '0');
  return text;
}

}  // namespace hostx
