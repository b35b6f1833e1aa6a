/*
 * Lays out the graph file, renders its map and writes that to map_path; a layout failure returns
 * its own result before anything is written.
 */
#include "commands.hpp"
#include "host_map.hpp"
#include "laid_out_graph.hpp"
#include "output_writing.hpp"

namespace hostx {

CommandResult run_map(const std::string& graph_path, const std::string& map_path) {
  const auto laid_out = lay_out_graph_file(graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  if (const auto written =
          write_file_whole(map_path, render_host_map(laid_out->graph, laid_out->layout));
      !written) {
    return {EXIT_BAD_INPUT, {}, written.error()};
  }
  return {};
}

}  // namespace hostx
