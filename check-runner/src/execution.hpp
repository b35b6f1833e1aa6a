#pragma once

// Running one check: calling its entry, catching the ways it can stop, capturing its standard
// output, and judging the outcome against its expected failure.

#include <string>

#include "vorelk/check_runner/descriptor.hpp"

namespace check_runner::detail {

struct CheckRun {
  bool passed = false;
  std::string output;   // what the check wrote to std::cout (empty when not captured)
  std::string failure;  // when failed: "check 'NAME' failed at FILE:LINE:COLUMN:\nMESSAGE\n"
};

// Runs `check` once on the calling thread. With `capture`, std::cout writes into a buffer for the
// duration and is restored afterwards (stream buffer, state and format), however the check ends.
[[nodiscard]] CheckRun run_check(const CheckDescriptor& check, bool capture);

}  // namespace check_runner::detail
