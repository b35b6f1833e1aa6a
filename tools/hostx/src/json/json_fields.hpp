#pragma once

// The fields of the records the tool writes as JSON, named and ordered by the records' tables of
// fields, for every writer of JSON to share: field(name, value) is called once per field, with an
// unsigned integer or a std::string_view.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_stream.hpp"
#include "text/record_names.hpp"
#include "vorelk/exchange/record_fields.hpp"
#include "vorelk/package/record_fields.hpp"
#include "vorelk/runtime/record_fields.hpp"

namespace hostx {

// The fields of `record` in the order of its table (record_fields.hpp of its module), each
// handed to field(name, value): an enumerator as its declared name, a text as a
// std::string_view, an integer as an unsigned 64-bit number. A record whose fields are of other
// kinds is not written by this.
template <class Record, class Field>
void json_fields(const Record& record, Field&& field) {
  record_fields(std::type_identity<Record>{}, [&](std::string_view name, auto Record::*member) {
    const auto& value = record.*member;
    using Value = std::decay_t<decltype(value)>;
    if constexpr (std::is_enum_v<Value>) {
      field(name, json_name(value));
    } else if constexpr (std::is_same_v<Value, std::string>) {
      field(name, std::string_view(value));
    } else {
      field(name, std::uint64_t{value});
    }
  });
}

// The fields that `visit` hands to its field function, as a JSON object.
template <class Visit>
[[nodiscard]] nlohmann::ordered_json fields_to_json(Visit visit) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  visit([&object](std::string_view name, const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
      object[std::string(name)] = std::string(value);
    } else {
      object[std::string(name)] = value;
    }
  });
  return object;
}

// The same fields as members of the object being written to `stream`.
template <class Visit>
void stream_fields(JsonStream& stream, Visit visit) {
  visit([&stream](std::string_view name, const auto& value) {
    stream.key(name);
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
      stream.string(value);
    } else {
      stream.number(value);
    }
  });
}

}  // namespace hostx
