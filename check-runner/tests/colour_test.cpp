// Colour in the report: forced on, the result words of the result lines and of the summary are
// green, red or yellow and nothing else changes; auto colours only a report that goes to
// std::cout while standard output is a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_checks.hpp"
#include "runner_harness.hpp"

namespace {

// Expected reports mark colours as [green], [red], [yellow] and [reset].
std::string coloured(std::string_view marked) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> codes{{
      {"[green]", "\x1b[32m"},
      {"[red]", "\x1b[31m"},
      {"[yellow]", "\x1b[33m"},
      {"[reset]", "\x1b[0m"},
  }};
  std::string text(marked);
  for (const auto& [marker, code] : codes) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + code.size())) {
      text.replace(at, marker.size(), code);
    }
  }
  return text;
}

std::string without_colour(const std::string& text) {
  static const std::regex SGR("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, SGR, "");
}

std::size_t colour_starts(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("\x1b["); at != std::string::npos;
       at = text.find("\x1b[", at + 1)) {
    ++count;
  }
  return count;
}

TEST(CheckRunnerColour, AlwaysColoursTheResultWords) {
  struct ColourCase {
    std::vector<std::string> args;
    std::string out;  // with colour markers and fake_checks position placeholders
    int status;
  };
  constexpr std::string_view FAILURES = R"(failures:

---- gamma::throws_int stdout ----
check 'gamma::throws_int' failed at @DEFINED@:
the check threw an exception that is not a std::exception

failures:
    gamma::throws_int

test result: [red]FAILED[reset]. 2 passed; 1 failed; 2 ignored; 0 measured; 9 filtered out; finished in TIME

)";
  const std::vector<ColourCase> cases{
      {{"--color", "always", "alpha", "delta", "gamma::throws_int"},
       R"(
running 5 tests
test alpha::passes ... [green]ok[reset]
test alpha::prints_and_passes ... [green]ok[reset]
test delta::ignored ... [yellow]ignored[reset]
test delta::ignored_with_message ... [yellow]ignored, needs a device[reset]
test gamma::throws_int ... [red]FAILED[reset]

)" + std::string(FAILURES),
       101},
      {{"-q", "--color=always", "alpha", "delta", "gamma::throws_int"},
       R"(
running 5 tests
[green].[reset][green].[reset][yellow]i[reset][yellow]i[reset][red]F[reset]
)" + std::string(FAILURES),
       101},
      {{"--color", "always", "--exact", "alpha::passes"},
       R"(
running 1 test
test alpha::passes ... [green]ok[reset]

test result: [green]ok[reset]. 1 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out; finished in TIME

)",
       0},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE("'" + runner_harness::joined(c.args) + "'");
    const runner_harness::RunOutput output = runner_harness::run(fake_checks::all_checks(), c.args);
    EXPECT_EQ(runner_harness::mask_elapsed(output.out),
              coloured(fake_checks::with_positions(c.out)));
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.status, c.status);
  }
}

// Colour codes wrap the result of every check and the summary's word, and only those: taken
// out again, the report is the plain one (failure texts, captured output, listing and help are
// never coloured).
TEST(CheckRunnerColour, ColourChangesNothingButTheResults) {
  struct CountCase {
    std::vector<std::string> args;
    std::size_t coloured_words;
  };
  const std::vector<CountCase> cases{
      {{}, 15},           {{"-q"}, 15},      {{"--show-output", "alpha", "beta"}, 5},
      {{"--ignored"}, 3}, {{"--bench"}, 15}, {{"--list"}, 0},
      {{"--help"}, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE("'" + runner_harness::joined(c.args) + "'");
    std::vector<std::string> always = c.args;
    always.insert(always.end(), {"--color", "always"});
    std::vector<std::string> never = c.args;
    never.insert(never.end(), {"--color", "never"});
    const runner_harness::RunOutput coloured_run =
        runner_harness::run(fake_checks::all_checks(), always);
    const runner_harness::RunOutput plain_run =
        runner_harness::run(fake_checks::all_checks(), never);
    EXPECT_EQ(runner_harness::mask_elapsed(without_colour(coloured_run.out)),
              runner_harness::mask_elapsed(plain_run.out));
    EXPECT_EQ(colour_starts(coloured_run.out), 2 * c.coloured_words);
    EXPECT_EQ(colour_starts(plain_run.out), 0U);
    EXPECT_EQ(coloured_run.status, plain_run.status);
  }
}

// The one passing check's report, plain and coloured.
constexpr std::string_view ONE_PASSED = R"(
running 1 test
test tests::passes ... [green]ok[reset]

test result: [green]ok[reset]. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in TIME

)";

struct StdoutCase {
  std::vector<std::string> args;
  bool redirect_cout;  // std::cout writes into a string buffer, as a caller capturing it would
  bool coloured;
};

// Runs the one passing check with std::cout as the report stream while file descriptor 1 is
// `descriptor`. Returns the status and, with `redirect_cout`, what std::cout's replacement
// buffer received (otherwise the report is on the descriptor).
std::pair<int, std::string> run_on_stdout(int descriptor, const StdoutCase& c) {
  std::cout.flush();
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(descriptor, STDOUT_FILENO);
  std::stringbuf replacement;
  std::streambuf* const original = c.redirect_cout ? std::cout.rdbuf(&replacement) : nullptr;
  std::ostringstream err;
  const int status =
      check_runner::run_checks(fake_checks::one_passing_check(), c.args, std::cout, err);
  std::cout.flush();
  std::fflush(stdout);
  if (c.redirect_cout) {
    std::cout.rdbuf(original);
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return {status, replacement.str()};
}

std::string read_until_end(int descriptor) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (ssize_t count = 0; (count = read(descriptor, buffer.data(), buffer.size())) > 0;) {
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return text;
}

void expect_report(const StdoutCase& c, int status, const std::string& report) {
  SCOPED_TRACE("'" + runner_harness::joined(c.args) + (c.redirect_cout ? "', redirected" : "'"));
  EXPECT_EQ(status, 0);
  const std::string expected = coloured(ONE_PASSED);
  EXPECT_EQ(runner_harness::mask_elapsed(report), c.coloured ? expected : without_colour(expected));
}

TEST(CheckRunnerColour, AutoColoursStdoutOnATerminal) {
  const std::vector<StdoutCase> cases{
      {{}, false, true},
      {{"--color", "auto"}, false, true},
      {{"--color", "never"}, false, false},
      // The report no longer reaches the terminal.
      {{"--color", "auto"}, true, false},
  };
  for (const StdoutCase& c : cases) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      GTEST_SKIP() << "no pseudo-terminal available";
    }
    const int device = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(device, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(device, &raw), 0);
    cfmakeraw(&raw);  // bytes arrive as written, no "\r\n" for "\n"
    ASSERT_EQ(tcsetattr(device, TCSANOW, &raw), 0);
    const auto [status, redirected] = run_on_stdout(device, c);
    close(device);  // the terminal side then reads what is left and the end
    const std::string on_terminal = read_until_end(terminal);
    close(terminal);
    expect_report(c, status, c.redirect_cout ? redirected : on_terminal);
    if (c.redirect_cout) {
      EXPECT_EQ(on_terminal, "");
    }
  }
}

TEST(CheckRunnerColour, AutoIntoAFileStaysPlain) {
  const std::vector<StdoutCase> cases{
      {{}, false, false},
      {{"--color", "auto"}, false, false},
      {{"--color", "always"}, false, true},
  };
  for (const StdoutCase& c : cases) {
    std::FILE* const file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int device = fileno(file);
    const auto [status, redirected] = run_on_stdout(device, c);
    ASSERT_EQ(lseek(device, 0, SEEK_SET), 0);
    expect_report(c, status, read_until_end(device));
    std::fclose(file);
  }
}

}  // namespace
