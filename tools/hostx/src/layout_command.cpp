/*
 * Lays out the graph in a file and returns the layout as JSON or text; if the layout cannot be
 * made, that error is itself the command's result.
 */
#include "commands.hpp"
#include "json_output.hpp"
#include "laid_out_graph.hpp"
#include "layout_json.hpp"
#include "layout_text.hpp"

namespace hostx {

CommandResult run_layout(const std::string& graph_path, OutputFormat format) {
  const auto laid_out = lay_out_graph_file(graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  if (format == OutputFormat::Json) {
    return {EXIT_SUCCEEDED, json_output_text(layout_to_json(laid_out->layout)), {}};
  }
  return {EXIT_SUCCEEDED, layout_text(laid_out->graph, laid_out->layout), {}};
}

}  // namespace hostx
