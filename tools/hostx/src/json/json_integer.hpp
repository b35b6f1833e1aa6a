#pragma once

// An integer field of the tool's JSON input: a JSON number, or a string holding a decimal or 0x
// hex number, that fits the record field's unsigned type.

#include <cstdint>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace hostx {

// The value of `value` when it is a whole number in 0..`largest`, written as a JSON number
// (1e3 and 4096.0 are whole) or as a string that parse_integer_text takes. Otherwise fails with
// a one-line message that shows the value.
[[nodiscard]] std::expected<std::uint64_t, std::string> json_integer(const nlohmann::json& value,
                                                                     std::uint64_t largest);

template <class T>
[[nodiscard]] std::expected<T, std::string> json_integer_as(const nlohmann::json& value) {
  const auto integer = json_integer(value, std::numeric_limits<T>::max());
  if (!integer) {
    return std::unexpected(integer.error());
  }
  return static_cast<T>(*integer);
}

// The JSON type of `value` with its article, for messages: "a string", "an array", "null".
[[nodiscard]] std::string json_type_phrase(const nlohmann::json& value);

}  // namespace hostx
