// The check runner's command line: arbitrary argument vectors (the input split on '\0') through
// run_checks with a small table of passing checks. It never crashes, returns 0 or 101, and
// writes "error: ..." exactly when it returns 101 (with only passing checks, a 101 comes from the
// command line, before any check runs); the same command line gives the same outcome.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "byte_reader.hpp"
#include "fuzz_check.hpp"
#include "outcome_counts.hpp"
#include "vorelk/check_runner.hpp"

namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckOutcome;

// How many times the checks have run during the current input.
int check_runs = 0;

CheckOutcome counted_pass() {
  ++check_runs;
  return std::nullopt;
}

const CheckDescriptor PLAIN{
    .name = "fuzz::passes", .location = std::source_location::current(), .entry = counted_pass};
const CheckDescriptor BENCHMARK{.name = "fuzz::benchmark_passes",
                                .location = std::source_location::current(),
                                .kind = check_runner::CheckKind::Benchmark,
                                .entry = counted_pass};

// The tables an input may run with: one check, two, and two with a null entry to be left out.
const std::array<const CheckDescriptor*, 1> ONE_CHECK{&PLAIN};
const std::array<const CheckDescriptor*, 2> TWO_CHECKS{&BENCHMARK, &PLAIN};
const std::array<const CheckDescriptor*, 3> WITH_NULL{&PLAIN, nullptr, &BENCHMARK};

struct Table {
  std::span<const CheckDescriptor* const> checks;
  int count;  // the checks that are not null
};

Table table(std::uint8_t selector) {
  switch (selector % 3) {
    case 0:
      return {ONE_CHECK, 1};
    case 1:
      return {TWO_CHECKS, 2};
    default:
      return {WITH_NULL, 2};
  }
}

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> args;
  if (text.empty()) {
    return args;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\0', start);
    args.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return args;
    }
    start = end + 1;
  }
}

std::string describe(const std::vector<std::string>& args) {
  std::string text = "arguments:";
  for (const std::string& arg : args) {
    text += " '" + arg + "'";
  }
  return text;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  int runs;
};

Outcome run(const Table& t, const std::vector<std::string>& args, std::string_view program_name) {
  std::ostringstream out;
  std::ostringstream err;
  check_runs = 0;
  const int status = check_runner::run_checks(t.checks, args, out, err, program_name);
  return {status, out.str(), err.str(), check_runs};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ByteReader in(data, size);
  const std::uint8_t selector = in.u8();
  const Table checks = table(selector);
  const std::string_view program_name = (selector & 0x80) != 0 ? "fuzz-checks" : "checks";
  const std::vector<std::string> args = split_arguments(in.rest());
  const fuzz_support::InputDescription input([&] { return describe(args); });

  const Outcome first = run(checks, args, program_name);
  const fuzz_support::InputDescription outcome([&] {
    return "status " + std::to_string(first.status) + ", " + std::to_string(first.runs) +
           " check runs, error stream: " + first.err;
  });
  FUZZ_CHECK(first.status == check_runner::STATUS_OK ||
             first.status == check_runner::STATUS_FAILED);
  FUZZ_CHECK(first.runs <= checks.count);
  const bool ran = first.out.find("\nrunning ") != std::string::npos;
  if (first.runs > 0) {
    FUZZ_CHECK(ran);
  }
  if (first.status == check_runner::STATUS_FAILED) {
    // Only the command line can fail: nothing ran and nothing was reported.
    fuzz_support::OutcomeCounts::count("refused");
    FUZZ_CHECK(first.err.starts_with("error: "));
    FUZZ_CHECK(first.err.ends_with("\n"));
    FUZZ_CHECK(first.runs == 0);
    FUZZ_CHECK(first.out.empty());
  } else {
    fuzz_support::OutcomeCounts::count(ran ? "ran" : "listed or helped");
    FUZZ_CHECK(first.err.empty());
    if (first.out.starts_with("Usage: ")) {
      FUZZ_CHECK(first.out.starts_with("Usage: " + std::string(program_name) + " "));
      FUZZ_CHECK(first.runs == 0);
    }
  }

  // The same command line again: the same status, error text and checks run.
  const Outcome second = run(checks, args, program_name);
  FUZZ_CHECK(second.status == first.status);
  FUZZ_CHECK(second.err == first.err);
  FUZZ_CHECK(second.runs == first.runs);
  FUZZ_CHECK((second.out.find("\nrunning ") != std::string::npos) == ran);
  return 0;
}
