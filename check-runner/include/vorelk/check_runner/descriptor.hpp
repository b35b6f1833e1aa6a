#pragma once

// The descriptor of one check: what the runner needs to select, run and report it.

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace check_runner {

// A plain check runs once and reports pass or fail. A benchmark is listed as one and otherwise
// runs once and is reported like a plain check (it is not timed); a benchmark run (--bench) runs
// only benchmarks and reports the plain checks as ignored.
enum class CheckKind { Test, Benchmark };

// A check that is expected to fail passes when it fails; with a message, only when its failure
// message contains that text. The default, "expected failure: none", expects a normal return.
struct ExpectedFailure {
  bool expected = false;
  std::optional<std::string_view> message{};
};

// What a check's entry returns: nothing when it passed, otherwise its failure message.
using CheckOutcome = std::optional<std::string>;

// The names and messages are views: the descriptor table outlives the run (it is normally a
// constant table built with the executable).
struct CheckDescriptor {
  std::string_view name{};
  bool ignored = false;
  std::optional<std::string_view> ignore_message{};
  ExpectedFailure expected_failure{};
  std::source_location location{};  // where the check is defined, for reports
  CheckKind kind = CheckKind::Test;
  CheckOutcome (*entry)() = nullptr;
};

}  // namespace check_runner
