#pragma once

// The tool's subcommands, each run from its parsed command line to what the tool prints and its
// exit status, so that main only parses the command line and writes the result.

#include <optional>
#include <string>
#include <vector>

namespace hostx {

// Exit statuses: success, a graph or program that the runtime refuses, and anything wrong with
// what the tool was given (usage, input files, numbers, output that cannot be written).
inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_BAD_INPUT = 2;

// What a subcommand prints: `output` for standard output, `error` (one line without its
// "error: " prefix and newline, empty for none) for standard error.
struct CommandResult {
  int exit_status = EXIT_SUCCEEDED;
  std::string output;
  std::string error;
};

enum class OutputFormat { Text, Json };

// `layout GRAPH.json`: the graph's host layout.
[[nodiscard]] CommandResult run_layout(const std::string& graph_path, OutputFormat format);

// `program`: every number as written on the command line, decimal or 0x hex; the direction and
// the role by their text names ("to-host", "complete"); absent addresses default to the
// runtime's fixed ones.
struct ProgramArguments {
  std::string direction;
  std::string role;
  std::string tile;
  std::string tile_address;
  std::string host_offset;
  std::string bytes;
  std::optional<std::string> packet_address;
  std::optional<std::string> command_address;
  std::optional<std::string> zero_read_address;
  OutputFormat format = OutputFormat::Text;
};

// Exits with EXIT_REFUSED when the runtime refuses to assemble the program, or when the
// verifier refuses the assembled program (which is still listed).
[[nodiscard]] CommandResult run_program(const ProgramArguments& arguments);

// `decode WORD...`: instruction words, or with `headers` pairs of header words. Exits with
// EXIT_REFUSED when some pair is not a header (every line is still printed).
[[nodiscard]] CommandResult run_decode(const std::vector<std::string>& words, bool headers);

// `map GRAPH.json -o MAP.svg`: writes the SVG map of the graph's host layout to `map_path`.
[[nodiscard]] CommandResult run_map(const std::string& graph_path, const std::string& map_path);

}  // namespace hostx
