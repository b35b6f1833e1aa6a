// The runner's report for command lines against the fake checks: exact text (elapsed time
// masked), standard error, exit status, and what a check let through to standard output.

#include <gtest/gtest.h>

#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_checks.hpp"
#include "runner_harness.hpp"

namespace {

// Runs the check runner on a table of command lines and compares each result with the exact text
// and status expected. A row names a set of fake checks by its Table value; table_checks turns
// that into the checks, runner_harness::run executes them, and the report, standard error, status
// and let-through output are compared in turn. Expected texts used by several rows are constants
// ahead of report_cases(), the others stand in the row itself. Two tests work outside the table:
// one for the usage text, and one for the state of std::cout, which calls run_checks directly
// because the harness redirects std::cout itself.
enum class Table { OnePassing, OnePassingAndNull, All };

// One command line with everything its run must produce. Rows fill the members by position, so a
// change of member order has to be made in the rows too. The text members are views that own
// nothing: they need text that lives as long as the table, which string literals and the constants
// here do.
struct ReportCase {
  Table table;
  // The arguments without a program name. An empty list is a plain run, while a list holding one
  // empty string passes an empty filter.
  std::vector<std::string> args;
  // The elapsed time must be written as TIME with no "s" after it, because the masking of the real
  // report replaces the unit together with the number.
  std::string_view out;  // with fake_checks position placeholders
  // In these rows 101 means that at least one check failed. Ignored checks, or a filter that
  // leaves nothing to run, still give 0.
  int status;
  // The empty default makes a row that omits this field demand that nothing reached std::cout.
  std::string_view passed_through = "";
};

// The four reports of a single passing check and its listing.
constexpr std::string_view ONE_PASSED = R"(
running 1 test
test tests::passes ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in TIME

)";

// The line end right after the opening parenthesis belongs to the literal, so a run's report
// begins with an empty line, and it ends with one as well. A check left out gets no line of its
// own and appears only in the "filtered out" count; the status stays 0.
constexpr std::string_view ONE_FILTERED_OUT = R"(
running 0 tests

test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in TIME

)";

// The dot is all that is said of the passing check: its name does not appear in this format.
constexpr std::string_view ONE_PASSED_TERSE = R"(
running 1 test
.
test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in TIME

)";

// The heading "successes:" comes twice on purpose: the first opens the captured output of the
// passing checks, the second their names. This check printed nothing, so the first has no entries.
constexpr std::string_view ONE_PASSED_SHOWING_OUTPUT = R"(
running 1 test
test tests::passes ... ok

successes:

successes:
    tests::passes

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in TIME

)";

// A listing has no leading empty line, so the text starts directly after the parenthesis. The
// empty line and the counts at the end belong to the pretty format; the terse listing in the rows
// below is just the first line.
constexpr std::string_view ONE_LISTED = R"(tests::passes: test

1 test, 0 benchmarks
)";

// The counts add up to the table: 4 passed, 8 failed and 2 ignored make 14, with none filtered
// out. The benchmark runs like a test here and counts as passed, not as measured. In the failure
// section a check's captured output precedes its message, which starts on a new line. Assertion
// failures carry a placeholder of their own such as @ASSERT@, while a returned failure or an
// exception carries @DEFINED@.
constexpr std::string_view ALL_RUN = R"(
running 14 tests
test alpha::passes ... ok
test alpha::prints_and_passes ... ok
test beta::fails_assert ... FAILED
test beta::fails_assert_eq ... FAILED
test delta::ignored ... ignored
test delta::ignored_with_message ... ignored, needs a device
test epsilon::expected_failure ... ok
test epsilon::expected_failure_returns ... FAILED
test epsilon::expected_failure_wrong_message ... FAILED
test epsilon::swallows_assertion ... FAILED
test gamma::returns_failure ... FAILED
test gamma::throws_int ... FAILED
test gamma::throws_runtime_error ... FAILED
test zeta::benchmark ... ok

failures:

---- beta::fails_assert stdout ----
computing eight
check 'beta::fails_assert' failed at @ASSERT@:
assertion failed: eight == 14

---- beta::fails_assert_eq stdout ----
no line end
check 'beta::fails_assert_eq' failed at @ASSERT_EQ@:
assertion `left == right` failed
  left: 8
 right: 14

---- epsilon::expected_failure_returns stdout ----
check 'epsilon::expected_failure_returns' failed at @DEFINED@:
check did not fail as expected

---- epsilon::expected_failure_wrong_message stdout ----
check 'epsilon::expected_failure_wrong_message' failed at @DEFINED@:
failure message did not contain the expected text
 failure message: `fizzle`
   expected text: `boom`

---- epsilon::swallows_assertion stdout ----
check 'epsilon::swallows_assertion' failed at @SWALLOWED@:
assertion failed: false

---- gamma::returns_failure stdout ----
check 'gamma::returns_failure' failed at @DEFINED@:
the device answered 3

---- gamma::throws_int stdout ----
check 'gamma::throws_int' failed at @DEFINED@:
the check threw an exception that is not a std::exception

---- gamma::throws_runtime_error stdout ----
check 'gamma::throws_runtime_error' failed at @DEFINED@:
disk on fire

failures:
    beta::fails_assert
    beta::fails_assert_eq
    epsilon::expected_failure_returns
    epsilon::expected_failure_wrong_message
    epsilon::swallows_assertion
    gamma::returns_failure
    gamma::throws_int
    gamma::throws_runtime_error

test result: FAILED. 4 passed; 8 failed; 2 ignored; 0 measured; 0 filtered out; finished in TIME

)";

// All 14 checks are filtered out and the status is still 0. A lone "-" ends here too: it is taken
// as a filter, not as an option, and no name contains it.
constexpr std::string_view NOTHING_OF_ALL_RUN = R"(
running 0 tests

test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out; finished in TIME

)";

// Two checks run and 12 are filtered out of 14. The row with --nocapture expects this same report,
// since the printed line then moves to passed_through and changes nothing here.
constexpr std::string_view ALPHA_RUN = R"(
running 2 tests
test alpha::passes ... ok
test alpha::prints_and_passes ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)";

// With the filters "alpha" and "zeta" three checks match, and the skips "prints" and "bench" take
// away two of them. In the --exact row, skipping "alpha" removes nothing, because no check has
// that whole name; matched as a substring it would remove alpha::passes as well.
constexpr std::string_view ALPHA_PASSES_RUN = R"(
running 1 test
test alpha::passes ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out; finished in TIME

)";

// Compared with the same check in ALL_RUN, the line "computing eight" is missing from the failure
// section because it went straight to std::cout. The assertion message stays, as it belongs to the
// report. The row needs --exact: as a substring the filter would also select
// beta::fails_assert_eq.
constexpr std::string_view FAILED_ASSERT_NOT_CAPTURED = R"(
running 1 test
test beta::fails_assert ... FAILED

failures:

---- beta::fails_assert stdout ----
check 'beta::fails_assert' failed at @ASSERT@:
assertion failed: eight == 14

failures:
    beta::fails_assert

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 13 filtered out; finished in TIME

)";

// Ignored checks are listed without any mark. Benchmarks are counted apart from tests, so the 14
// lines give 13 tests and 1 benchmark.
constexpr std::string_view ALL_LISTED = R"(alpha::passes: test
alpha::prints_and_passes: test
beta::fails_assert: test
beta::fails_assert_eq: test
delta::ignored: test
delta::ignored_with_message: test
epsilon::expected_failure: test
epsilon::expected_failure_returns: test
epsilon::expected_failure_wrong_message: test
epsilon::swallows_assertion: test
gamma::returns_failure: test
gamma::throws_int: test
gamma::throws_runtime_error: test
zeta::benchmark: benchmark

13 tests, 1 benchmark
)";

// A row reads as checks, arguments, report, status and, where needed, let-through output. For
// example, OnePassing with "--skip passes" expects ONE_FILTERED_OUT and 0: the only check is left
// out, and that is no failure.
const std::vector<ReportCase>& report_cases() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for every caller.
  static const std::vector<ReportCase> cases{
      // A single check: the plain run, every way of leaving it out, terse, --show-output, --list.
      {Table::OnePassing, {}, ONE_PASSED, 0},
      {Table::OnePassing, {"passes"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--exact", "tests::passes"}, ONE_PASSED, 0},
      {Table::OnePassingAndNull, {}, ONE_PASSED, 0},
      {Table::OnePassingAndNull, {"nomatch"}, ONE_FILTERED_OUT, 0},
      {Table::OnePassing, {"nomatch"}, ONE_FILTERED_OUT, 0},
      {Table::OnePassing, {"--skip", "passes"}, ONE_FILTERED_OUT, 0},
      {Table::OnePassing, {"--ignored"}, ONE_FILTERED_OUT, 0},
      {Table::OnePassing, {"--exact", "passes"}, ONE_FILTERED_OUT, 0},
      {Table::OnePassing, {"-q"}, ONE_PASSED_TERSE, 0},
      {Table::OnePassing, {"--quiet"}, ONE_PASSED_TERSE, 0},
      {Table::OnePassing, {"--format", "terse"}, ONE_PASSED_TERSE, 0},
      {Table::OnePassing, {"--format=terse"}, ONE_PASSED_TERSE, 0},
      {Table::OnePassing, {"-q", "--format", "pretty"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--show-output"}, ONE_PASSED_SHOWING_OUTPUT, 0},
      {Table::OnePassing, {"--list"}, ONE_LISTED, 0},
      {Table::OnePassing, {"--list", "--format", "terse"}, "tests::passes: test\n", 0},
      {Table::OnePassing, {"--list", "-q"}, "tests::passes: test\n", 0},
      {Table::OnePassing, {"--list", "nomatch"}, "0 tests, 0 benchmarks\n", 0},
      {Table::OnePassing, {"--list", "--quiet", "nomatch"}, "", 0},
      // Options that are accepted and change nothing in this report: colour is never asked for
      // or the report is not going to a terminal, and --test is the default.
      {Table::OnePassing, {"--test-threads", "1"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--test-threads=4"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--test-threads", "+2"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--test-threads", "18446744073709551615"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--color=never"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--color=auto", "--nocapture"}, ONE_PASSED, 0},
      {Table::OnePassing, {"--test"}, ONE_PASSED, 0},
      // An empty filter is contained in every name.
      {Table::OnePassing, {""}, ONE_PASSED, 0},
      {Table::OnePassing, {"nomatch", ""}, ONE_PASSED, 0},

      // Every kind of check at once, in name order whatever the table order.
      {Table::All, {}, ALL_RUN, 101},
      {Table::All, {"--list"}, ALL_LISTED, 0},

      // Filters: substrings, any of several, whole names with --exact, "--" ending the options.
      {Table::All, {"alpha"}, ALPHA_RUN, 0},
      {Table::All, {"--exact", "alpha"}, NOTHING_OF_ALL_RUN, 0},
      {Table::All, {"--", "--exact"}, NOTHING_OF_ALL_RUN, 0},
      {Table::All, {"-"}, NOTHING_OF_ALL_RUN, 0},
      {Table::All,
       {"--exact", "alpha::passes", "zeta::benchmark"},
       R"(
running 2 tests
test alpha::passes ... ok
test zeta::benchmark ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       0},
      // --skip, repeated, in both forms; under --exact it matches whole names too.
      {Table::All, {"alpha", "zeta", "--skip", "prints", "--skip=bench"}, ALPHA_PASSES_RUN, 0},
      {Table::All,
       {"--exact", "--skip", "alpha", "--skip", "alpha::prints_and_passes", "alpha::passes",
        "alpha::prints_and_passes"},
       ALPHA_PASSES_RUN,
       0},

      // Output capture: shown for passing checks only with --show-output, let through with
      // --nocapture, and shown in the failure section of a failed check.
      {Table::All,
       {"alpha", "--show-output"},
       R"(
running 2 tests
test alpha::passes ... ok
test alpha::prints_and_passes ... ok

successes:

---- alpha::prints_and_passes stdout ----
hello from a passing check

successes:
    alpha::passes
    alpha::prints_and_passes

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       0},
      {Table::All, {"alpha", "--nocapture"}, ALPHA_RUN, 0, "hello from a passing check\n"},
      {Table::All,
       {"--no-capture", "--show-output", "alpha::prints"},
       R"(
running 1 test
test alpha::prints_and_passes ... ok

successes:

successes:
    alpha::prints_and_passes

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out; finished in TIME

)",
       0,
       "hello from a passing check\n"},
      // An ignored check is no success.
      {Table::All,
       {"--show-output", "--exact", "delta::ignored", "alpha::passes"},
       R"(
running 2 tests
test alpha::passes ... ok
test delta::ignored ... ignored

successes:

successes:
    alpha::passes

test result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       0},
      {Table::All,
       {"--nocapture", "beta::fails_assert", "--exact"},
       FAILED_ASSERT_NOT_CAPTURED,
       101,
       "computing eight\n"},
      {Table::All,
       {"--show-output", "beta::fails_assert_eq", "alpha::prints"},
       R"(
running 2 tests
test alpha::prints_and_passes ... ok
test beta::fails_assert_eq ... FAILED

successes:

---- alpha::prints_and_passes stdout ----
hello from a passing check

successes:
    alpha::prints_and_passes

failures:

---- beta::fails_assert_eq stdout ----
no line end
check 'beta::fails_assert_eq' failed at @ASSERT_EQ@:
assertion `left == right` failed
  left: 8
 right: 14

failures:
    beta::fails_assert_eq

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       101},

      // The terse format: a character per check, no empty line before the summary or the
      // failure section.
      {Table::All,
       {"-q", "gamma"},
       R"(
running 3 tests
FFF
failures:

---- gamma::returns_failure stdout ----
check 'gamma::returns_failure' failed at @DEFINED@:
the device answered 3

---- gamma::throws_int stdout ----
check 'gamma::throws_int' failed at @DEFINED@:
the check threw an exception that is not a std::exception

---- gamma::throws_runtime_error stdout ----
check 'gamma::throws_runtime_error' failed at @DEFINED@:
disk on fire

failures:
    gamma::returns_failure
    gamma::throws_int
    gamma::throws_runtime_error

test result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; 11 filtered out; finished in TIME

)",
       101},
      {Table::All,
       {"--format=terse", "delta", "alpha::passes"},
       R"(
running 3 tests
.ii
test result: ok. 1 passed; 0 failed; 2 ignored; 0 measured; 11 filtered out; finished in TIME

)",
       0},

      // Ignored checks: reported and counted by default, run with --ignored (alone) or
      // --include-ignored (with the others), and listed like the others.
      {Table::All,
       {"delta"},
       R"(
running 2 tests
test delta::ignored ... ignored
test delta::ignored_with_message ... ignored, needs a device

test result: ok. 0 passed; 0 failed; 2 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       0},
      {Table::All,
       {"--ignored"},
       R"(
running 2 tests
test delta::ignored ... ok
test delta::ignored_with_message ... FAILED

failures:

---- delta::ignored_with_message stdout ----
check 'delta::ignored_with_message' failed at @IGNORED_FAIL@:
no device attached

failures:
    delta::ignored_with_message

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       101},
      {Table::All,
       {"--include-ignored", "delta::ignored", "alpha::passes", "--exact"},
       R"(
running 2 tests
test alpha::passes ... ok
test delta::ignored ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       0},
      {Table::All,
       {"--list", "--ignored"},
       "delta::ignored: test\ndelta::ignored_with_message: test\n\n2 tests, 0 benchmarks\n",
       0},
      {Table::All,
       {"--list", "-q", "alpha"},
       "alpha::passes: test\nalpha::prints_and_passes: test\n",
       0},
      {Table::All, {"--list", "zeta"}, "zeta::benchmark: benchmark\n\n0 tests, 1 benchmark\n", 0},

      // --bench runs only benchmarks: every other selected check is reported and counted as
      // ignored, whatever --ignored says; with --test as well everything runs; listing is as
      // without it.
      {Table::All,
       {"--bench"},
       R"(
running 14 tests
test alpha::passes ... ignored
test alpha::prints_and_passes ... ignored
test beta::fails_assert ... ignored
test beta::fails_assert_eq ... ignored
test delta::ignored ... ignored
test delta::ignored_with_message ... ignored, needs a device
test epsilon::expected_failure ... ignored
test epsilon::expected_failure_returns ... ignored
test epsilon::expected_failure_wrong_message ... ignored
test epsilon::swallows_assertion ... ignored
test gamma::returns_failure ... ignored
test gamma::throws_int ... ignored
test gamma::throws_runtime_error ... ignored
test zeta::benchmark ... ok

test result: ok. 1 passed; 0 failed; 13 ignored; 0 measured; 0 filtered out; finished in TIME

)",
       0},
      {Table::All,
       {"--ignored", "--bench"},
       R"(
running 2 tests
test delta::ignored ... ignored
test delta::ignored_with_message ... ignored, needs a device

test result: ok. 0 passed; 0 failed; 2 ignored; 0 measured; 12 filtered out; finished in TIME

)",
       0},
      {Table::All,
       {"-q", "--bench", "alpha", "zeta"},
       R"(
running 3 tests
ii.
test result: ok. 1 passed; 0 failed; 2 ignored; 0 measured; 11 filtered out; finished in TIME

)",
       0},
      {Table::All, {"alpha", "--bench", "--test"}, ALPHA_RUN, 0},
      {Table::All, {"--test", "alpha"}, ALPHA_RUN, 0},
      {Table::All, {"--list", "--bench"}, ALL_LISTED, 0},
  };
  return cases;
}

// Used only to label a failing row. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a Table value added without a name.
std::string_view table_name(Table table) {
  switch (table) {
    case Table::OnePassing:
      return "one passing check";
    case Table::OnePassingAndNull:
      return "one passing check and a null entry";
    case Table::All:
      return "all fakes";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// The result is a view of pointers and owns neither the array nor the checks, so both must outlive
// the run that uses it. A new Table value needs a case here as well as in table_name.
std::span<const check_runner::CheckDescriptor* const> table_checks(Table table) {
  switch (table) {
    case Table::OnePassing:
      return fake_checks::one_passing_check();
    case Table::OnePassingAndNull:
      // The null entry must be passed over and not counted: this table expects the same text as
      // the single check, with "1 filtered out" for an unmatched filter, not 2.
      return fake_checks::one_passing_check_and_null();
    case Table::All:
      return fake_checks::all_checks();
  }
  return {};
}

// The comparisons are EXPECT and not ASSERT, so one differing row does not hide the results of the
// rows after it.
TEST(CheckRunnerReport, CommandLinesGiveTheirExactReportAndStatus) {
  for (const ReportCase& c : report_cases()) {
    // All rows fail on the same source lines, so this label is what identifies the row, for
    // example "one passing check: '--skip passes'". The quotes make an empty argument list
    // visible.
    SCOPED_TRACE(std::string(table_name(c.table)) + ": '" + runner_harness::joined(c.args) + "'");
    const auto checks = table_checks(c.table);
    const runner_harness::RunOutput output = runner_harness::run(checks, c.args);
    // Each side is adjusted for what cannot be written down in advance: the elapsed time is masked
    // in the real report, and the source positions are filled into the expected one.
    EXPECT_EQ(runner_harness::mask_elapsed(output.out), fake_checks::with_positions(c.out));
    // This holds for rows with status 101 too: failed checks are described in the report, not on
    // standard error.
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.status, c.status);
    // Output that should have been captured but escaped shows up here, even when the report itself
    // is right.
    EXPECT_EQ(output.passed_through, c.passed_through);
  }
}

// -h/--help wins over everything but an unknown option: usage on standard output, status 0, no
// check run. The usage names every option.
TEST(CheckRunnerReport, HelpListsEveryOption) {
  // These cover the short form, a short form joined to another option, a filter ahead of the
  // option, and a format value that the usage does not offer, which must not turn the help into an
  // error.
  const std::vector<std::vector<std::string>> command_lines{
      {"-h"}, {"--help"}, {"-qh"}, {"alpha", "--help"}, {"--help", "--format", "json"}};
  // Entries include the argument where there is one, so the usage has to show the accepted values,
  // such as "pretty|terse", and not just the option's name.
  const std::vector<std::string_view> options{"--include-ignored",
                                              "--ignored",
                                              "--list",
                                              "--exact",
                                              "--skip FILTER",
                                              "--nocapture",
                                              "--no-capture",
                                              "--show-output",
                                              "--test-threads N",
                                              "--format pretty|terse",
                                              "-q, --quiet",
                                              "--color auto|always|never",
                                              "--test",
                                              "--bench",
                                              "-h, --help"};
  for (const auto& args : command_lines) {
    SCOPED_TRACE("'" + runner_harness::joined(args) + "'");
    // The full table contains failing checks, so if help did not stop an unfiltered run, the
    // status would be 101 instead of 0.
    const runner_harness::RunOutput output = runner_harness::run(fake_checks::all_checks(), args);
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.passed_through, "");
    // Checking the very start also rules out a report header printed ahead of the usage.
    EXPECT_TRUE(output.out.starts_with("Usage: checks [OPTIONS] [FILTERS...]\n")) << output.out;
    for (const std::string_view option : options) {
      // The option is added to the message because every missing entry would otherwise fail with
      // the same line.
      EXPECT_NE(output.out.find(option), std::string::npos) << option;
    }
  }
}

}  // namespace

// Capturing a check's output swaps std::cout's stream buffer, which resets the stream's state:
// afterwards std::cout must be as the caller left it (buffer, state, format).
TEST(CheckRunnerReport, CaptureLeavesStdCoutAsItFoundIt) {
  // Plays the part of a buffer installed by the caller, which shows both whether it is put back
  // and whether anything was written to it. It is a local object, so std::cout must stop using it
  // before the test returns.
  std::stringbuf callers_buffer;
  std::streambuf* const saved = std::cout.rdbuf(&callers_buffer);
  // Must come after the buffer is installed, because rdbuf with an argument clears the stream's
  // state. A runner that restored only the buffer would leave the stream good and fail the state
  // comparison below.
  std::cout.setstate(std::ios::failbit);
  // Replaces all the format flags at once and returns the earlier ones. The new pair differs from
  // the default flags, so a reset to the defaults would be noticed.
  const std::ios::fmtflags callers_flags = std::cout.flags(std::ios::hex | std::ios::left);
  std::ostringstream out;
  std::ostringstream err;
  // This check prints to std::cout and --nocapture is not given, so the run really goes through
  // the capture.
  const std::vector<std::string> args{"alpha::prints_and_passes"};
  const int status = check_runner::run_checks(fake_checks::all_checks(), args, out, err);
  EXPECT_EQ(status, 0);
  // EXPECT lets the test go on to the restoring lines at its end; an ASSERT failing here would
  // return with std::cout still tied to the local buffer.
  EXPECT_EQ(std::cout.rdbuf(), &callers_buffer);
  // The whole state is compared, so an additional badbit or eofbit fails as well as a lost
  // failbit.
  EXPECT_EQ(std::cout.rdstate(), std::ios::failbit);
  EXPECT_EQ(std::cout.flags(), std::ios::hex | std::ios::left);
  // The check's text must stay in the capture and not reach the caller's buffer.
  EXPECT_EQ(callers_buffer.str(), "");
  std::cout.flags(callers_flags);
  // Removes the failbit set above, without which later output to std::cout in this process would
  // be dropped.
  std::cout.clear();
  // Has to happen before callers_buffer is destroyed at the end of the test, or std::cout would be
  // left pointing at a dead object.
  std::cout.rdbuf(saved);
}
