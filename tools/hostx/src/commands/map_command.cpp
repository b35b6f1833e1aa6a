/*
 * Draws a graph's host layout as SVG and sends it to a file or to standard output. run_map lays
 * out the graph and renders the picture before it calls write_output_target, so a bad graph or a
 * refused layout leaves the target untouched. add_map_command registers the two required paths and
 * returns the callback that passes them on.
 */
#include "commands/map_command.hpp"

#include <CLI/CLI.hpp>
#include <memory>

#include "commands/laid_out_graph.hpp"
#include "host_map/host_map.hpp"
#include "output/output_target.hpp"

namespace hostx {
namespace {

constexpr const char* MAP_NOTE =
    "-o - writes the map to standard output. A regular MAP.svg is written to a temporary file\n"
    "beside it and renamed at the end, keeping its permissions: it is never left half written.\n"
    "A symbolic link is written through, and a device or FIFO is written directly, never\n"
    "replaced. Exit status: 0 on success, 1 when the runtime refuses the layout, 2 for a graph\n"
    "file that cannot be read or is not a graph, or a map that cannot be written.";

struct MapOptions {
  std::string graph_path;
  std::string map_path;
};

}  // namespace

CommandResult run_map(const std::string& graph_path, const std::string& map_path) {
  const auto laid_out = lay_out_graph_file(graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  // A failed write counts as bad input and not as a refusal, because the runtime has already
  // accepted the layout by now.
  if (const auto written =
          write_output_target(map_path, render_host_map(laid_out->graph, laid_out->layout));
      !written) {
    return tool_failure(EXIT_BAD_INPUT, written.error());
  }
  return {};
}

Subcommand add_map_command(CLI::App& tool) {
  // Shared with the callback, which runs after this function has returned and needs the parsed
  // paths.
  const auto options = std::make_shared<MapOptions>();
  CLI::App* const command =
      tool.add_subcommand("map", "Draw the host memory of a graph's layout as an SVG picture");
  command->add_option("GRAPH.json", options->graph_path, GRAPH_FILE_DESCRIPTION)
      ->required()
      ->type_name("");
  command
      ->add_option("-o,--output", options->map_path, "The SVG file to write, - for standard output")
      ->required()
      ->type_name("MAP.svg");
  command->footer(MAP_NOTE);
  return {command, [options] { return run_map(options->graph_path, options->map_path); }};
}

}  // namespace hostx
