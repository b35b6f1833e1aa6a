#pragma once

// `run GRAPH.json [--input NAME=FILE]... [--command N] [--tile-fill zero|pattern] [--split]
// [-j|--threads N] [-o DIR] [--format text|json] [--log FILE [--log-tile N]... [--log-transfer
// input:K|output:K]...
// [--log-format text|json]]`: stages the input files, runs the layout's programs on the virtual
// device, writes each output binding's file and reports what arrived; --log writes a line for
// each instruction the run executes as it runs (commands/run_log.hpp).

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
  std::string threads = "1";
  std::optional<std::string> output_folder;
  std::string format = "text";
  std::optional<std::string> log;
  std::vector<std::string> log_tiles;      // N
  std::vector<std::string> log_transfers;  // input:K or output:K
  std::string log_format = "text";
};

[[nodiscard]] CommandResult run_run(const RunArguments& arguments);

// Adds `run` with its options to the tool's command line.
[[nodiscard]] Subcommand add_run_command(CLI::App& tool);

}  // namespace hostx
