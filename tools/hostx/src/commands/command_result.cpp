/*
 * Builds failure results and writes finished ones to the standard streams, warnings first,
 * returning the exit status.
 */
#include "commands/command_result.hpp"

#include <utility>

#include "output/standard_streams.hpp"

namespace hostx {

CommandResult tool_failure(int exit_status, std::string message) {
  return {exit_status, {}, Diagnostic{{}, {}, std::move(message)}};
}

int write_result(const CommandResult& result) {
  if (!result.warnings.empty()) {
    report_lines(result.warnings);
  }
  if (!result.output.empty()) {
    // A failed write overrides the command's own status, and the command's own error then goes
    // unreported.
    if (const auto written = write_standard_output(result.output); !written) {
      report_error(Diagnostic{{}, {}, written.error()});
      return EXIT_BAD_INPUT;
    }
  }
  if (result.error) {
    report_error(*result.error);
  }
  return result.exit_status;
}

}  // namespace hostx
