#include "commands.hpp"
#include "graph_json.hpp"
#include "json_output.hpp"
#include "layout_json.hpp"
#include "layout_text.hpp"

namespace hostx {

CommandResult run_layout(const std::string& graph_path, OutputFormat format) {
  const auto graph = read_graph_file(graph_path);
  if (!graph) {
    return {EXIT_BAD_INPUT, {}, graph.error()};
  }
  const auto layout = vorelk_runtime::build_host_layout(*graph);
  if (!layout) {
    return {EXIT_REFUSED, {}, layout.error().message()};
  }
  if (format == OutputFormat::Json) {
    return {EXIT_SUCCEEDED, json_output_text(layout_to_json(*layout)), {}};
  }
  return {EXIT_SUCCEEDED, layout_text(*graph, *layout), {}};
}

}  // namespace hostx
