#pragma once

// An executable graph read from the tool's JSON form:
//   {"host_inputs": [BINDING...], "host_outputs": [BINDING...],
//    "outputs": [BINDING...], "initial_buffers": [{"tile", "address", "words"}...]}
// every member optional (empty when absent), a BINDING
//   {"name", "dtype", "shape", "slices": [{"tile", "tile_address", "file_offset", "size"}...]}
// with `name` and `slices` required. Any other key, at any level, is refused. Integer fields
// take what json_integer takes and must fit their record field's type.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "vorelk/runtime.hpp"

namespace hostx {

// The graph in `document`, read from `source`; fails with "<source>: <path>: <message>", e.g.
// "g.json: host_inputs[0].slices[2].size: 18446744073709551616 is out of range (0 to ...)".
[[nodiscard]] std::expected<vorelk_runtime::ExecutableGraph, std::string> graph_from_json(
    const nlohmann::json& document, std::string_view source);

// The graph in the JSON text `text` read from `source`: parse_json_document, then
// graph_from_json.
[[nodiscard]] std::expected<vorelk_runtime::ExecutableGraph, std::string> parse_graph_json(
    std::string_view text, std::string_view source);

// The graph in the file at `path`, named by that path in messages.
[[nodiscard]] std::expected<vorelk_runtime::ExecutableGraph, std::string> read_graph_file(
    const std::string& path);

}  // namespace hostx
