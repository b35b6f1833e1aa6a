#include "json/layout_json.hpp"

#include <vector>

#include "text/record_names.hpp"

namespace hostx {
namespace {

using nlohmann::ordered_json;

template <class T, class Convert>
ordered_json array_of(const std::vector<T>& values, Convert convert) {
  ordered_json array = ordered_json::array();
  for (const T& value : values) {
    array.push_back(convert(value));
  }
  return array;
}

ordered_json slice_to_json(const vorelk_package::HostSlice& slice) {
  return {{"page", slice.page},
          {"page_offset", slice.page_offset},
          {"file_offset", slice.file_offset},
          {"size", slice.size}};
}

ordered_json page_to_json(const vorelk_package::HostPage& page) {
  return {{"index", page.index}, {"size", page.size}};
}

ordered_json call_to_json(const vorelk_package::HostCall& call) {
  return {{"name", call.name},
          {"command", call.command},
          {"phases", call.phases},
          {"inputs", array_of(call.inputs, slice_to_json)},
          {"outputs", array_of(call.outputs, slice_to_json)}};
}

ordered_json protocol_to_json(const vorelk_package::HostExchange& protocol) {
  return {{"startup_mark", protocol.startup_mark},
          {"command_page", protocol.command_page},
          {"command_offset", protocol.command_offset},
          {"pages", array_of(protocol.pages, page_to_json)},
          {"attach_order", protocol.attach_order},
          {"calls", array_of(protocol.calls, call_to_json)}};
}

}  // namespace

ordered_json transfer_to_json(const vorelk_runtime::HostTransfer& transfer) {
  return {{"direction", json_name(transfer.direction)},
          {"physical_tile", transfer.physical_tile},
          {"tile_address", transfer.tile_address},
          {"host_offset", transfer.host_offset},
          {"bytes", transfer.bytes}};
}

ordered_json layout_to_json(const vorelk_runtime::HostLayout& layout) {
  return {{"inputs", array_of(layout.inputs, transfer_to_json)},
          {"outputs", array_of(layout.outputs, transfer_to_json)},
          {"protocol", protocol_to_json(layout.protocol)}};
}

}  // namespace hostx
