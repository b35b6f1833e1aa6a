// Command lines that cannot be parsed: one "error: " line on standard error, nothing on standard
// output, no check run, status 101. Options are checked before values, values in a fixed order.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fake_checks.hpp"
#include "runner_harness.hpp"

namespace {

// Far beyond the 60 bytes an error line shows, so a message that echoed a whole argument would
// stand out. It also sizes the run of nines given to --test-threads.
constexpr std::size_t LONG_ARGUMENT_SIZE = 100'000;

// Parentheses pick the count-and-character constructor. The cases add the leading dashes
// themselves, so this is the bare name that the message quotes.
const std::string LONG_NAME(LONG_ARGUMENT_SIZE, 'x');
// What an error line shows of LONG_NAME: its first 60 bytes.
const std::string SHOWN_LONG_NAME = std::string(60, 'x') + "...";

// One refused command line and the text it must leave on standard error. Status, report and
// passed-through output have no field because the test expects the same values of them for each
// case.
struct BadCase {
  std::vector<std::string> args;
  // The whole of standard error including the final newline, as it is compared for equality and
  // not searched for a part.
  std::string err;
};

// The 60-byte limit counts the echoed name or value alone: two dashes and 60 letters y are 62
// bytes, yet the name is shown whole, while 61 letters are cut to 60 and gain "...". With 59
// letters a and a two-byte character the value has 61 bytes; a cut at 60 would split that
// character, so 59 are shown. With a thread count of 0 and the format json both wrong, the thread
// count is reported, which pins the order of those two value checks.
const std::vector<BadCase>& bad_cases() {
  // Built on the first call and kept for the rest of the process, so the returned reference stays
  // valid. In a new case, mind that a hexadecimal escape such as \x1b takes in as many hexadecimal
  // digits as follow it, so the next character must not be one. A doubled backslash in an expected
  // text is the visible escape the runner prints.
  static const std::vector<BadCase> cases{
      // Unknown options, whatever comes with them.
      {{"--bogus"}, "error: Unrecognized option: 'bogus'\n"},
      {{"--bogus=1", "alpha"}, "error: Unrecognized option: 'bogus'\n"},
      {{"-x"}, "error: Unrecognized option: 'x'\n"},
      {{"-qx"}, "error: Unrecognized option: 'x'\n"},
      {{"--help", "--bogus"}, "error: Unrecognized option: 'bogus'\n"},
      {{"--" + LONG_NAME}, "error: Unrecognized option: '" + SHOWN_LONG_NAME + "'\n"},
      {{"--" + LONG_NAME + "=1", "--help"},
       "error: Unrecognized option: '" + SHOWN_LONG_NAME + "'\n"},
      // What is echoed stays on one line and out of the terminal's control: every byte outside
      // printable ASCII is escaped, and a cut falls between characters.
      {{"--no\nsuch"}, "error: Unrecognized option: 'no\\nsuch'\n"},
      {{"--\x1b[2J"}, "error: Unrecognized option: '\\x1b[2J'\n"},
      {{"--format=\x1b[2J"},
       "error: argument for --format must be pretty or terse (was \\x1b[2J)\n"},
      {{"--color", "\xff\xC3\xA9\xC2\x9B"},
       "error: argument for --color must be auto, always, or never (was "
       "\\xff\\xc3\\xa9\\xc2\\x9b)\n"},
      // A value of exactly 60 bytes is shown whole; one more byte and it is cut.
      {{"--" + std::string(60, 'y')},
       "error: Unrecognized option: '" + std::string(60, 'y') + "'\n"},
      {{"--" + std::string(61, 'y')},
       "error: Unrecognized option: '" + std::string(60, 'y') + "...'\n"},
      {{"--format", std::string(59, 'a') + "\xC3\xA9"},
       "error: argument for --format must be pretty or terse (was " + std::string(59, 'a') +
           "...)\n"},
      // Flags given a value.
      {{"--exact=yes"}, "error: Option 'exact' does not take an argument\n"},
      {{"--test=1"}, "error: Option 'test' does not take an argument\n"},
      {{"--bench="}, "error: Option 'bench' does not take an argument\n"},
      // Options given twice, in either spelling and with equal or different values.
      {{"--list", "--list"}, "error: Option 'list' given more than once\n"},
      {{"-q", "--quiet"}, "error: Option 'quiet' given more than once\n"},
      {{"-h", "--help"}, "error: Option 'help' given more than once\n"},
      {{"--test", "--test"}, "error: Option 'test' given more than once\n"},
      {{"--bench", "alpha", "--bench"}, "error: Option 'bench' given more than once\n"},
      {{"--format", "terse", "--format=pretty"}, "error: Option 'format' given more than once\n"},
      {{"--format", "terse", "--format", "terse"}, "error: Option 'format' given more than once\n"},
      {{"--color", "always", "--color", "never"}, "error: Option 'color' given more than once\n"},
      {{"--test-threads", "2", "--test-threads", "3"},
       "error: Option 'test-threads' given more than once\n"},
      {{"--ignored", "--include-ignored"},
       "error: the options --include-ignored and --ignored are mutually exclusive\n"},
      // Missing values: an option that takes one swallows the next argument whatever it is.
      {{"--test-threads"}, "error: Argument to option 'test-threads' missing\n"},
      {{"--skip"}, "error: Argument to option 'skip' missing\n"},
      {{"--skip", "a", "--skip"}, "error: Argument to option 'skip' missing\n"},
      {{"--format"}, "error: Argument to option 'format' missing\n"},
      {{"--color"}, "error: Argument to option 'color' missing\n"},
      {{"--test-threads", "--exact"},
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)\n"},
      {{"--color", "--list"},
       "error: argument for --color must be auto, always, or never (was --list)\n"},
      // Bad values.
      {{"--test-threads", "0"}, "error: argument for --test-threads must not be 0\n"},
      {{"--test-threads=+0"}, "error: argument for --test-threads must not be 0\n"},
      {{"--test-threads", "-1"},
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)\n"},
      {{"--test-threads", "two"},
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)\n"},
      {{"--test-threads", "+"},
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)\n"},
      {{"--test-threads="},
       "error: argument for --test-threads must be a number > 0 (error: cannot parse integer "
       "from empty string)\n"},
      {{"--test-threads", "18446744073709551616"},
       "error: argument for --test-threads must be a number > 0 (error: number too large to fit "
       "in target type)\n"},
      {{"--test-threads", std::string(LONG_ARGUMENT_SIZE, '9')},
       "error: argument for --test-threads must be a number > 0 (error: number too large to fit "
       "in target type)\n"},
      {{"--format", "json"}, "error: argument for --format must be pretty or terse (was json)\n"},
      {{"--format="}, "error: argument for --format must be pretty or terse (was )\n"},
      {{"--format", "Pretty"},
       "error: argument for --format must be pretty or terse (was Pretty)\n"},
      {{"--color", "sometimes"},
       "error: argument for --color must be auto, always, or never (was sometimes)\n"},
      {{"--color", ""}, "error: argument for --color must be auto, always, or never (was )\n"},
      {{"--color=ALWAYS"},
       "error: argument for --color must be auto, always, or never (was ALWAYS)\n"},
      {{"--color=never", "--test-threads", "0", "--format", "json"},
       "error: argument for --test-threads must not be 0\n"},
      {{"--list", "--format", "json"},
       "error: argument for --format must be pretty or terse (was json)\n"},
  };
  return cases;
}

// Uses the full table, which contains failing checks, so a command line accepted by mistake could
// also end in 101. The status alone proves little; the exact error text and the empty report tell
// a refusal from a failed run.
TEST(CheckRunnerCommandLine, BadCommandLinesAreRefusedBeforeAnyCheckRuns) {
  for (const BadCase& c : bad_cases()) {
    const std::string shown = runner_harness::joined(c.args);
    // Keeps the trace readable for arguments of 100,000 bytes: text beyond 80 bytes is cut and
    // closed with an ellipsis and the quote, shorter text with the quote alone.
    SCOPED_TRACE("'" + shown.substr(0, 80) + (shown.size() > 80 ? "...'" : "'"));
    const runner_harness::RunOutput output = runner_harness::run(fake_checks::all_checks(), c.args);
    // Compared inside EXPECT_TRUE so that a mismatch prints at most 200 bytes of the actual text,
    // where EXPECT_EQ would print both strings.
    EXPECT_TRUE(output.err == c.err) << output.err.substr(0, 200);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.status, 101);
    EXPECT_EQ(output.passed_through, "");
  }
}

}  // namespace
