#pragma once

// The fields of the records the tool writes as JSON, named and ordered as the records declare
// them, for every writer of JSON to share: field(name, value) is called once per field, with an
// unsigned integer or a std::string_view.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_stream.hpp"
#include "text/record_names.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

template <class Field>
void transfer_fields(const vorelk_runtime::HostTransfer& transfer, Field&& field) {
  field("direction", json_name(transfer.direction));
  field("physical_tile", std::uint64_t{transfer.physical_tile});
  field("tile_address", std::uint64_t{transfer.tile_address});
  field("host_offset", std::uint64_t{transfer.host_offset});
  field("bytes", std::uint64_t{transfer.bytes});
}

template <class Field>
void host_slice_fields(const vorelk_package::HostSlice& slice, Field&& field) {
  field("page", std::uint64_t{slice.page});
  field("page_offset", slice.page_offset);
  field("file_offset", slice.file_offset);
  field("size", slice.size);
}

template <class Field>
void header_fields(const vorelk_exchange::DecodedHostPacketHeader& header, Field&& field) {
  field("kind", json_name(header.kind));
  field("size", json_name(header.size));
  field("physical_tile", std::uint64_t{header.physical_tile});
  field("tile_address", std::uint64_t{header.tile_address});
  field("host_offset", std::uint64_t{header.host_offset});
  field("bytes", std::uint64_t{header.bytes});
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
