#pragma once

// Integers written by people: the tool's number options and the integer fields of its JSON input
// take a decimal number or a 0x hex number, and the tool writes hex as lower-case 0x.

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "vorelk/propagate.hpp"

namespace hostx {

// The value of `text`, digits in decimal or 0x (or 0X) followed by hex digits, no sign and no
// spaces, when it lies in 0..`largest`. Fails with a one-line message such as
// `"12x" is not a decimal or 0x hex integer` or `0x10000 is out of range (0 to 65535)`.
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_integer_text(std::string_view text,
                                                                           std::uint64_t largest);

// parse_integer_text for the range of an unsigned integer type.
template <class T>
[[nodiscard]] std::expected<T, std::string> parse_integer_text_as(std::string_view text) {
  VORELK_TRY(const auto value, parse_integer_text(text, std::numeric_limits<T>::max()));
  return static_cast<T>(value);
}

// The message for a value that does not fit: `<shown> is out of range (0 to <largest>)`.
[[nodiscard]] std::string out_of_range_message(std::string_view shown, std::uint64_t largest);

// `value` in lower-case hex with 0x, e.g. 0x53000.
[[nodiscard]] std::string hex(std::uint64_t value);

// `value` as 0x and exactly eight lower-case hex digits, e.g. 0x0860a600.
[[nodiscard]] std::string hex_word(std::uint32_t value);

}  // namespace hostx
