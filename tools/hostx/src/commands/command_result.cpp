#include "commands/command_result.hpp"

#include "output/standard_streams.hpp"

namespace hostx {

int write_result(const CommandResult& result) {
  if (!result.output.empty()) {
    if (const auto written = write_standard_output(result.output); !written) {
      report_error(written.error());
      return EXIT_BAD_INPUT;
    }
  }
  if (!result.error.empty()) {
    report_error(result.error);
  }
  return result.exit_status;
}

}  // namespace hostx
