#pragma once

// `map GRAPH.json -o MAP.svg`: the host memory of a graph's layout drawn as an SVG picture.

#include <string>

#include "commands/command_result.hpp"
#include "commands/subcommand.hpp"

namespace hostx {

// Writes the SVG map of the graph's host layout to `map_path` as write_output_target does:
// standard output for "-", a regular file whole or not at all.
[[nodiscard]] CommandResult run_map(const std::string& graph_path, const std::string& map_path);

// Adds `map` with its options to the tool's command line.
[[nodiscard]] Subcommand add_map_command(CLI::App& tool);

}  // namespace hostx
