#pragma once

// An executable graph read from the tool's JSON form:
//   {"host_inputs": [BINDING...], "host_outputs": [BINDING...],
//    "outputs": [BINDING...], "initial_buffers": [{"tile", "address", "words"}...]}
// every member optional (empty when absent), a BINDING
//   {"name", "dtype", "shape", "slices": [{"tile", "tile_address", "file_offset", "size"}...]}
// with `name` and `slices` required. Any other key, at any level, is refused, and so is a key
// given twice in one object. Integer fields take what json_integer takes and must fit their
// record field's type. The text is read once, as it comes, straight into the records: memory
// goes with the records, not with a document.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/graph_positions.hpp"
#include "text/diagnostic.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

// Largest graph file read, in bytes.
inline constexpr std::size_t INPUT_SIZE_LIMIT = std::size_t{256} << 20;
// The graph file name that stands for standard input, and how messages name it then.
inline constexpr std::string_view STANDARD_INPUT_PATH = "-";
inline constexpr std::string_view STANDARD_INPUT_NAME = "<stdin>";

// A graph, the file it was read from (as messages name it) and where its host bindings lie.
struct GraphFile {
  std::string name;
  vorelk_runtime::ExecutableGraph graph;
  GraphPositions positions;
};

// The graph in the file at `path`, or in standard input when `path` is "-". Fails with the
// file and, for a problem in the text, the line and column of the value, key or character it
// is about and a message that names the value by its path, e.g.
// {"g.json", 4:31, "host_inputs[0].slices[2].size: 18446744073709551616 is out of range ..."}.
// A file that cannot be read or is larger than INPUT_SIZE_LIMIT fails without a position.
[[nodiscard]] std::expected<GraphFile, Diagnostic> read_located_graph_file(const std::string& path);

// The graph in the JSON text `text`, read as from a file named `name`.
[[nodiscard]] std::expected<GraphFile, Diagnostic> parse_located_graph(std::string_view text,
                                                                       std::string_view name);

// The same, for callers that need only the graph.
[[nodiscard]] std::expected<vorelk_runtime::ExecutableGraph, Diagnostic> read_graph_file(
    const std::string& path);
[[nodiscard]] std::expected<vorelk_runtime::ExecutableGraph, Diagnostic> parse_graph_json(
    std::string_view text, std::string_view name);

}  // namespace hostx
