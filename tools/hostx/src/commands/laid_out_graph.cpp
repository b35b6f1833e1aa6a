/*
 * Chains reading a graph file and building its layout, turning a failure of either step into the
 * result that the subcommand returns.
 */
#include "commands/laid_out_graph.hpp"

#include <utility>

#include "commands/layout_refusal.hpp"
#include "json/graph_json.hpp"

namespace hostx {

std::expected<LaidOutGraph, CommandResult> lay_out_graph_file(const std::string& graph_path) {
  auto file = read_located_graph_file(graph_path);
  if (!file) {
    return std::unexpected(CommandResult{EXIT_BAD_INPUT, {}, std::move(file.error())});
  }
  auto layout = vorelk_runtime::build_host_layout(file->graph);
  if (!layout) {
    // The refusal is placed using `file`, so its graph and positions are moved out only once the
    // layout has succeeded.
    return std::unexpected(CommandResult{EXIT_REFUSED, {}, layout_refusal(*file, layout.error())});
  }
  return LaidOutGraph{std::move(file->name), std::move(file->graph), std::move(*layout),
                      std::move(file->positions)};
}

}  // namespace hostx
