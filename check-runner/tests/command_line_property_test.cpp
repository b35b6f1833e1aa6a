// Random command lines against checks that pass however they run: the runner never throws or
// crashes, and a status of 101 can only come from the command line. So 101 comes exactly with
// one "error: " message on standard error in one of the runner's wordings, with nothing written
// to standard output and no check run; status 0 exactly with nothing on standard error. The
// message is one line of bounded length with no control character, whatever it echoes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_checks.hpp"
#include "runner_harness.hpp"

namespace {

constexpr std::array<std::string_view, 22> OPTION_WORDS{
    "--include-ignored",
    "--ignored",
    "--list",
    "--exact",
    "--skip",
    "--nocapture",
    "--no-capture",
    "--show-output",
    "--test-threads",
    "--format",
    "--quiet",
    "--color",
    "--test",
    "--bench",
    "--help",
    "-q",
    "-h",
    "-qh",
    "--",
    "-",
    "--bogus",
    "-x",
};

constexpr std::array<std::string_view, 16> VALUES{
    "auto",  "always", "never",  "pretty", "terse", "0", "1", "+2", "-1", "18446744073709551616",
    "alpha", "zeta",   "passes", "::",     "",      "=",
};

// The longest error line: the longest wording with an echoed value at its limit, escaped.
constexpr std::size_t ERROR_LINE_LIMIT = 400;

constexpr std::array<std::string_view, 5> ERROR_WORDINGS{
    "error: Unrecognized option: '",
    "error: Option '",
    "error: Argument to option '",
    "error: argument for --",
    "error: the options --include-ignored and --ignored are mutually exclusive\n",
};

class ArgumentSource {
 public:
  explicit ArgumentSource(std::mt19937_64& random) : random_(random) {}

  std::size_t below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  std::string random_bytes(std::size_t size) {
    std::string text(size, '\0');
    std::ranges::generate(text, [&] { return static_cast<char>(below(256)); });
    return text;
  }

  // An option name, a value, "--name=value", random bytes, an empty string or a long string
  // (up to 100,000 characters, sometimes spelled as an option).
  std::string argument() {
    switch (below(8)) {
      case 0:
      case 1:
        return std::string(OPTION_WORDS[below(OPTION_WORDS.size())]);
      case 2:
      case 3:
        return std::string(VALUES[below(VALUES.size())]);
      case 4:
        return std::string(OPTION_WORDS[below(OPTION_WORDS.size())]) + '=' +
               std::string(VALUES[below(VALUES.size())]);
      case 5:
        return random_bytes(below(8));
      case 6:
        return {};
      default: {
        const std::array<std::string_view, 3> leads{"", "-", "--"};
        const std::size_t size = below(4) == 0 ? 100'000 : 1 + below(2'000);
        return std::string(leads[below(leads.size())]) +
               std::string(size, static_cast<char>(below(256)));
      }
    }
  }

 private:
  std::mt19937_64& random_;
};

TEST(CheckRunnerCommandLine, RandomCommandLinesEndIn0Or101WithAnErrorExactlyOn101) {
  std::mt19937_64 random(0xC0DE11FE);
  ArgumentSource source(random);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::vector<std::string> args(source.below(7));
    std::ranges::generate(args, [&] { return source.argument(); });
    std::string shown = runner_harness::joined(args);
    if (shown.size() > 120) {
      shown = shown.substr(0, 120) + "...";
    }
    SCOPED_TRACE("iteration " + std::to_string(iteration) + ": '" + shown + "'");

    const runner_harness::RunOutput output =
        runner_harness::run(fake_checks::passing_checks(), args);
    ASSERT_TRUE(output.status == 0 || output.status == 101) << output.status;
    if (output.status == 101) {
      EXPECT_TRUE(std::ranges::any_of(ERROR_WORDINGS, [&](std::string_view wording) {
        return output.err.starts_with(wording);
      })) << output.err.substr(0, 200);
      EXPECT_TRUE(output.err.ends_with('\n'));
      EXPECT_LE(output.err.size(), ERROR_LINE_LIMIT);
      EXPECT_TRUE(std::ranges::none_of(output.err.substr(0, output.err.size() - 1), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) << output.err.substr(0, 200);
      EXPECT_EQ(output.out, "");
      EXPECT_EQ(output.passed_through, "");
    } else {
      EXPECT_EQ(output.err, "");
    }
    // Arguments that do not start with '-' are name filters, which are never wrong.
    if (std::ranges::none_of(args, [](const std::string& arg) { return arg.starts_with('-'); })) {
      EXPECT_EQ(output.status, 0);
    }
  }
}

}  // namespace
