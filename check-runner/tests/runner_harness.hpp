#pragma once

// Runs the check runner on in-memory streams, with std::cout redirected so that what a check
// lets through (under --nocapture) can be told apart from the report.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorelk/check_runner.hpp"

namespace runner_harness {

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
  std::string passed_through;  // what reached std::cout during the run
};

[[nodiscard]] RunOutput run(std::span<const check_runner::CheckDescriptor* const> checks,
                            const std::vector<std::string>& args);

// The elapsed time is the one part of a report that changes from run to run: every
// "finished in <seconds with two decimals>s" becomes "finished in TIME".
[[nodiscard]] std::string mask_elapsed(std::string_view report);

// The arguments joined by spaces, for naming a case.
[[nodiscard]] std::string joined(const std::vector<std::string>& args);

}  // namespace runner_harness
