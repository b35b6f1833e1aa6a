#pragma once

// `check GRAPH.json [--split] [--coordinator-tile N] [--format text|json]`: every hazard of the
// graph's layout (a write of its own programs onto bytes still needed) and every inconsistency
// of its bindings, found before anything runs.

#include <string>

#include "commands/command_result.hpp"
#include "commands/output_format.hpp"
#include "commands/subcommand.hpp"

namespace hostx {

struct CheckArguments {
  std::string graph_path;
  bool split = false;
  std::string coordinator_tile = "0";
  std::string format = "text";
};

// The findings on standard output, one line each in the compilers' form and a closing count, or
// as JSON. Exit status 0 when there are none, 1 when there are any or the runtime refuses the
// graph, 2 for bad input.
[[nodiscard]] CommandResult run_check(const CheckArguments& arguments);

// Adds `check` with its options to the tool's command line.
[[nodiscard]] Subcommand add_check_command(CLI::App& tool);

}  // namespace hostx
