#include "commands/laid_out_graph.hpp"

#include <utility>

#include "json/graph_json.hpp"

namespace hostx {

std::expected<LaidOutGraph, CommandResult> lay_out_graph_file(const std::string& graph_path) {
  auto graph = read_graph_file(graph_path);
  if (!graph) {
    return std::unexpected(CommandResult{EXIT_BAD_INPUT, {}, graph.error()});
  }
  auto layout = vorelk_runtime::build_host_layout(*graph);
  if (!layout) {
    return std::unexpected(CommandResult{EXIT_REFUSED, {}, layout.error().message()});
  }
  return LaidOutGraph{std::move(*graph), std::move(*layout)};
}

}  // namespace hostx
