// The process entries: start hands the process's command line to run_static, which returns when
// every selected check passed and ends the process with status 101 otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_checks.hpp"
#include "runner_harness.hpp"
#include "vorelk/check_runner.hpp"

namespace {

void run_all_fakes() {
  check_runner::run_static(fake_checks::all_checks());
}

int start_with(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "fake-checks";
  argv.push_back(program);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  return check_runner::start(static_cast<int>(argv.size() - 1), argv.data(), run_all_fakes);
}

// The report goes to std::cout here, the stream a check's output is captured from: the output
// must still not reach the report.
TEST(CheckRunnerEntry, PassingRunReturnsZeroThroughStart) {
  std::ostringstream out;
  std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
  const int status = start_with({"alpha"});
  std::cout.rdbuf(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runner_harness::mask_elapsed(out.str()), R"(
running 2 tests
test alpha::passes ... ok
test alpha::prints_and_passes ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)");
}

TEST(CheckRunnerEntry, HelpUsesTheProgramName) {
  std::ostringstream out;
  std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
  const int status = start_with({"--help"});
  std::cout.rdbuf(saved);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out.str().starts_with("Usage: fake-checks [OPTIONS] [FILTERS...]\n")) << out.str();
}

// The report is sent to standard error here, the stream the death test can match.
TEST(CheckRunnerEntryDeathTest, FailedCheckEndsTheProcessWith101) {
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        start_with({"gamma::throws_int"});
      },
      testing::ExitedWithCode(101), "test result: FAILED. 0 passed; 1 failed; ");
}

// Runs the passing alpha checks through start with standard output a pipe that nobody reads,
// SIGPIPE at its default as when a process starts (whatever the test process set).
void start_into_closed_pipe() {
  std::signal(SIGPIPE, SIG_DFL);
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) {
    std::_Exit(2);
  }
  close(ends[0]);
  dup2(ends[1], STDOUT_FILENO);
  start_with({"alpha"});
}

// Regression: a report written into a pipe whose reader had gone ended the process by SIGPIPE
// (status 141) instead of the io error and status 101 of any other unwritable report.
TEST(CheckRunnerEntryDeathTest, ReportIntoAClosedPipeIsAnIoErrorNotSigpipe) {
  EXPECT_EXIT(start_into_closed_pipe(), testing::ExitedWithCode(101),
              "^error: io error when listing tests: Broken pipe \\(errno 32\\)\n$");
}

TEST(CheckRunnerEntryDeathTest, BadCommandLineEndsTheProcessWith101) {
  EXPECT_EXIT(start_with({"--bogus"}), testing::ExitedWithCode(101),
              "error: Unrecognized option: 'bogus'");
}

}  // namespace
