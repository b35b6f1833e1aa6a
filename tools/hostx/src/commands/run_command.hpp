#pragma once

// `run GRAPH.json [--input NAME=FILE]... [--command N] [--tile-fill zero|pattern] [--split]
// [-o DIR] [--format text|json]`: stages the input files, runs the layout's programs on the
// virtual device, writes each output binding's file and reports what arrived.

#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "commands/subcommand.hpp"

namespace hostx {

struct RunArguments {
  std::string graph_path;
  std::vector<std::string> inputs;  // NAME=FILE
  std::string command = "0";
  std::string tile_fill = "zero";
  bool split = false;
  std::optional<std::string> output_folder;
  std::string format = "text";
};

[[nodiscard]] CommandResult run_run(const RunArguments& arguments);

// Adds `run` with its options to the tool's command line.
[[nodiscard]] Subcommand add_run_command(CLI::App& tool);

}  // namespace hostx
