#pragma once

// `layout GRAPH.json [--format text|json]`: the host layout of a graph read from JSON.

#include <string>

#include "commands/command_result.hpp"
#include "commands/output_format.hpp"
#include "commands/subcommand.hpp"

namespace hostx {

// The layout as text in the result's output, or as JSON written to standard output as it is
// made (the result then only tells how that went). Every hazard of the layout and inconsistency
// of the graph goes to standard error as a warning; with `werror` as an error instead, and the
// layout is refused (exit status 1).
[[nodiscard]] CommandResult run_layout(const std::string& graph_path, OutputFormat format,
                                       bool werror = false);

// Adds `layout` with its options to the tool's command line.
[[nodiscard]] Subcommand add_layout_command(CLI::App& tool);

}  // namespace hostx
