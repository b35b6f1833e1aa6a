#pragma once

// What a subcommand returns, from its parsed command line to what the tool prints and its exit
// status, so that nothing but writing the result is left to do once it has run.

#include <optional>
#include <string>

#include "text/diagnostic.hpp"

namespace hostx {

// Exit statuses: success, a graph or program that the runtime refuses, and anything wrong with
// what the tool was given (usage, input files, numbers, output that cannot be written).
inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_BAD_INPUT = 2;

// What a subcommand prints: `output` for standard output, `error` for standard error.
struct CommandResult {
  int exit_status = EXIT_SUCCEEDED;
  std::string output;
  std::optional<Diagnostic> error;
  // Lines for standard error before the error, each ending in a newline: warnings and their
  // notes, escaped already.
  std::string warnings = {};
};

// A result with nothing to print but `message` about the tool's command line or output
// ("vorelk-hostx: error: MESSAGE").
[[nodiscard]] CommandResult tool_failure(int exit_status, std::string message);

// Prints what a command returned and gives the exit status; output that cannot be written turns
// into an error.
[[nodiscard]] int write_result(const CommandResult& result);

}  // namespace hostx
