/*
 * Checks one scalar against the largest value its field can hold and returns the integer, or a
 * message saying why it does not fit.
 */
#include "json/json_integer.hpp"

#include "text/integer_text.hpp"
#include "text/shown_text.hpp"

namespace hostx {

std::string_view json_type_phrase(JsonType type) {
  switch (type) {
    case JsonType::Null:
      return "null";
    case JsonType::Boolean:
      return "a boolean";
    case JsonType::Number:
      return "a number";
    case JsonType::String:
      return "a string";
    case JsonType::Object:
      return "an object";
    case JsonType::Array:
      return "an array";
  }
  // Reached only by a value outside the enumerators, as the switch names each of them.
  return "a value of no JSON type";
}

std::expected<std::uint64_t, std::string> json_integer(const JsonScalar& value,
                                                       std::uint64_t largest) {
  switch (value.type) {
    case JsonType::Number:
      if (value.whole) {
        // For a limit of 65535, 65536 is refused here with its digits in the message.
        if (*value.whole > largest) {
          return std::unexpected(out_of_range_message(std::to_string(*value.whole), largest));
        }
        return *value.whole;
      }
      // A fraction or an exponent makes any number token other than an integer; without
      // them, the token is an integer below zero or past 64 bits.
      if (value.text.find_first_of(".eE") != std::string::npos) {
        return std::unexpected(shown_text(value.text) + " is not an integer");
      }
      return std::unexpected(out_of_range_message(shown_text(value.text), largest));
    case JsonType::String:
      // The limit goes along, so strings are held to the same range as numbers.
      return parse_integer_text(value.text, largest);
    case JsonType::Null:
    case JsonType::Boolean:
    case JsonType::Object:
    case JsonType::Array:
      break;
  }
  return std::unexpected("expected " + std::string(INTEGER_PHRASE) + ", got " +
                         std::string(json_type_phrase(value.type)));
}

}  // namespace hostx
