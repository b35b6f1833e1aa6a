#include "commands.hpp"
#include "graph_json.hpp"
#include "host_map.hpp"
#include "output_writing.hpp"

namespace hostx {

CommandResult run_map(const std::string& graph_path, const std::string& map_path) {
  const auto graph = read_graph_file(graph_path);
  if (!graph) {
    return {EXIT_BAD_INPUT, {}, graph.error()};
  }
  const auto layout = vorelk_runtime::build_host_layout(*graph);
  if (!layout) {
    return {EXIT_REFUSED, {}, layout.error().message()};
  }
  if (const auto written = write_file_whole(map_path, render_host_map(*graph, *layout)); !written) {
    return {EXIT_BAD_INPUT, {}, written.error()};
  }
  return {};
}

}  // namespace hostx
