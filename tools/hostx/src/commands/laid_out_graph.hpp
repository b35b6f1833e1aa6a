#pragma once

// The first steps of the subcommands that work on a graph file: read it and build its host
// layout.

#include <expected>
#include <string>

#include "commands/command_result.hpp"
#include "json/graph_positions.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

// What the GRAPH.json argument of these subcommands is, for their help and messages.
inline constexpr const char* GRAPH_FILE_DESCRIPTION = "The graph file, or - for standard input";

struct LaidOutGraph {
  std::string file_name;  // as messages name the graph file ("<stdin>" for standard input)
  vorelk_runtime::ExecutableGraph graph;
  vorelk_runtime::HostLayout layout;
  GraphPositions positions = {};  // where the host bindings lie in the file
};

// The graph in `graph_path` ("-" for standard input) and its layout; otherwise what the subcommand
// reports: the file's error (EXIT_BAD_INPUT) or the runtime's refusal (EXIT_REFUSED).
[[nodiscard]] std::expected<LaidOutGraph, CommandResult> lay_out_graph_file(
    const std::string& graph_path);

}  // namespace hostx
