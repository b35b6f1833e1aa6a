#include "json/json_integer.hpp"

#include <cmath>

#include "text/integer_text.hpp"

namespace hostx {

std::string json_type_phrase(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "a value of no JSON type";
}

std::expected<std::uint64_t, std::string> json_integer(const nlohmann::json& value,
                                                       std::uint64_t largest) {
  // 2^64 as a double: every whole double below it converts to std::uint64_t exactly.
  constexpr double UINT64_END = 18446744073709551616.0;
  switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > largest) {
        return std::unexpected(out_of_range_message(std::to_string(number), largest));
      }
      return number;
    }
    case nlohmann::json::value_t::number_integer: {
      // The parser gives this type only to negative numbers.
      const auto number = value.get<std::int64_t>();
      if (number < 0) {
        return std::unexpected(out_of_range_message(std::to_string(number), largest));
      }
      return json_integer(nlohmann::json(static_cast<std::uint64_t>(number)), largest);
    }
    case nlohmann::json::value_t::number_float: {
      const auto number = value.get<double>();
      if (std::isfinite(number) && std::trunc(number) != number) {
        return std::unexpected(value.dump() + " is not a whole number");
      }
      if (!std::isfinite(number) || number < 0 || number >= UINT64_END ||
          static_cast<std::uint64_t>(number) > largest) {
        return std::unexpected(out_of_range_message(value.dump(), largest));
      }
      return static_cast<std::uint64_t>(number);
    }
    case nlohmann::json::value_t::string:
      return parse_integer_text(value.get_ref<const std::string&>(), largest);
    default:
      return std::unexpected("expected an integer (a number, or a decimal or 0x hex string), got " +
                             json_type_phrase(value));
  }
}

}  // namespace hostx
