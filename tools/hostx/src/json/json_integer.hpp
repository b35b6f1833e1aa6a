#pragma once

// An integer field of the tool's JSON input: a JSON number written as an integer, or a string
// holding a decimal or 0x hex number, that fits the record field's unsigned type.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace hostx {

// What an integer field takes, for messages: "expected <INTEGER_PHRASE>, got a boolean".
inline constexpr std::string_view INTEGER_PHRASE =
    "an integer (a number, or a decimal or 0x hex string)";

enum class JsonType : std::uint8_t { Null, Boolean, Number, String, Object, Array };

// A value that is neither an object nor an array, as the parser reads it.
struct JsonScalar {
  JsonType type = JsonType::Null;
  // A number token that is an unsigned integer of at most 64 bits: its value.
  std::optional<std::uint64_t> whole;
  // A string's value; any other number token as written ("-4", "4.0", "1e3",
  // "18446744073709551616").
  std::string text;
};

// The value of `value` when it lies in 0..`largest` and is a number token without fraction or
// exponent, or a string that parse_integer_text takes. The token's text decides, never its
// value as a double: 4096.0 and 4095.99999999999999 are not integers. Otherwise fails with a
// one-line message that shows the value.
[[nodiscard]] std::expected<std::uint64_t, std::string> json_integer(const JsonScalar& value,
                                                                     std::uint64_t largest);

// The JSON type with its article, for messages: "a string", "an array", "null".
[[nodiscard]] std::string_view json_type_phrase(JsonType type);

}  // namespace hostx
