// The assertion helpers: the message each gives, where it says the failure happened, and that a
// check's own exception handling cannot swallow it.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorelk/check_runner.hpp"

namespace {

using check_runner::AssertionFailure;

static_assert(!std::is_base_of_v<std::exception, AssertionFailure>,
              "a check's catch (const std::exception&) must not stop a failed assertion");

// Returns a copy of the failure, or nothing when the body finishes. Any other exception passes
// through to the test framework. The parameter is a plain function pointer, so a lambda given here
// cannot capture.
std::optional<AssertionFailure> failure_of(void (*body)()) {
  try {
    body();
  } catch (const AssertionFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

// A failing assertion at a known line, at the column where a function body's statements start.
constexpr std::uint_least32_t PAGES_ASSERT_LINE = __LINE__ + 3;
void asserts_on_pages() {
  const int pages = 2;
  CHECK_RUNNER_ASSERT(pages * 4096 <= 4096);
  // Records a test failure without throwing, so it shows up even though failure_of would see an
  // ordinary return.
  ADD_FAILURE() << "the failed assertion did not stop the body";
}

// The one-byte underlying type would print as a character if it were streamed unconverted, and 200
// would turn negative if it were read as signed.
enum class Lane : std::uint8_t { North = 1, South = 200 };

// Computed value on the left, expected value on the right, both in decimal for every integer
// type; signedness never makes unequal values compare equal.
TEST(CheckRunnerAssertions, EqualityFailureShowsBothSidesInDecimal) {
  struct Case {
    std::string_view title;
    void (*body)();
    std::string_view left;
    std::string_view right;
  };
  // The cases against -1 are the ones a built-in == gets wrong: it converts -1 to the unsigned
  // type, giving 18446744073709551615 or 4294967295, and would call the sides equal. The 8-bit and
  // char cases catch values printed as characters, such as 'A' for 65.
  const std::vector<Case> cases{
      {"int", [] { CHECK_RUNNER_ASSERT_EQ(8, 14); }, "8", "14"},
      {"uint32 words",
       [] { CHECK_RUNNER_ASSERT_EQ(std::uint32_t{0x7A000000}, std::uint32_t{0x7A000001}); },
       "2046820352", "2046820353"},
      {"uint8 is a number", [] { CHECK_RUNNER_ASSERT_EQ(std::uint8_t{200}, 201); }, "200", "201"},
      {"int8 is a number", [] { CHECK_RUNNER_ASSERT_EQ(std::int8_t{-3}, std::int8_t{4}); }, "-3",
       "4"},
      {"char is a number", [] { CHECK_RUNNER_ASSERT_EQ('A', 'B'); }, "65", "66"},
      {"largest size_t against -1",
       [] { CHECK_RUNNER_ASSERT_EQ(std::numeric_limits<std::size_t>::max(), -1); },
       "18446744073709551615", "-1"},
      {"largest uint32 against -1", [] { CHECK_RUNNER_ASSERT_EQ(std::uint32_t{0xFFFFFFFF}, -1); },
       "4294967295", "-1"},
      {"int64 extremes",
       [] {
         // The magnitude of the minimum is one more than the maximum, so formatting it by negating
         // first would overflow.
         CHECK_RUNNER_ASSERT_EQ(std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max());
       },
       "-9223372036854775808", "9223372036854775807"},
      {"bool", [] { CHECK_RUNNER_ASSERT_EQ(true, false); }, "true", "false"},
      {"scoped enum", [] { CHECK_RUNNER_ASSERT_EQ(Lane::South, Lane::North); }, "200", "1"},
      {"string", [] { CHECK_RUNNER_ASSERT_EQ(std::string("page"), "pages"); }, "page", "pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto failure = failure_of(c.body);
    // Stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "assertion `left == right` failed\n  left: " +
                                      std::string(c.left) + "\n right: " + std::string(c.right));
  }
}

TEST(CheckRunnerAssertions, EqualValuesPassWhateverTheirTypes) {
  // The mirror of the failing cases: mixed widths and signedness with equal values must compare
  // equal, for instance an int64 -1 with an int -1.
  const std::vector<void (*)()> bodies{
      [] { CHECK_RUNNER_ASSERT_EQ(std::size_t{4096}, 4096); },
      [] { CHECK_RUNNER_ASSERT_EQ(std::int64_t{-1}, -1); },
      [] { CHECK_RUNNER_ASSERT_EQ(std::uint8_t{255}, 255U); },
      [] { CHECK_RUNNER_ASSERT_EQ(std::numeric_limits<std::uint64_t>::max(), ~std::uint64_t{0}); },
      [] { CHECK_RUNNER_ASSERT_EQ(Lane::North, Lane::North); },
      [] { CHECK_RUNNER_ASSERT_EQ(std::string("pages"), "pages"); },
      [] { CHECK_RUNNER_ASSERT(1 + 1 == 2); },
  };
  for (std::size_t index = 0; index < bodies.size(); ++index) {
    SCOPED_TRACE("body " + std::to_string(index));
    EXPECT_FALSE(failure_of(bodies[index]).has_value());
  }
}

TEST(CheckRunnerAssertions, AssertNamesItsExpressionAndPosition) {
  // With pages at 2 the condition is 8192 <= 4096, which is false. The message holds the source
  // text of the expression, not these values.
  const auto failure = failure_of(asserts_on_pages);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message(), "assertion failed: pages * 4096 <= 4096");
  // Wrapped in a string_view to compare the characters; two const char pointers would be compared
  // by address.
  EXPECT_EQ(std::string_view(failure->location().file_name()), __FILE__);
  // The constant is computed from its own position, three lines above the assertion, so a line
  // inserted between them breaks this expectation.
  EXPECT_EQ(failure->location().line(), PAGES_ASSERT_LINE);
  EXPECT_EQ(failure->location().column(), 3U);
}

// Each side of an assertion is evaluated exactly once, passing or failing.
TEST(CheckRunnerAssertions, OperandsAreEvaluatedOnce) {
  // Static, so that the lambdas can change them without a capture.
  static int left = 0;
  static int right = 0;
  // The increment gives 1, which is not 5, so the assertion fails. Evaluating the expression again
  // to build the message would leave left at 2.
  EXPECT_TRUE(failure_of([] { CHECK_RUNNER_ASSERT(++left == 5); }).has_value());
  EXPECT_EQ(left, 1);
  left = 0;
  // Compares 1 with 1 + 5 and fails.
  EXPECT_TRUE(failure_of([] { CHECK_RUNNER_ASSERT_EQ(++left, ++right + 5); }).has_value());
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
  // The counters are not reset here: both go from 1 to 2, compare equal and pass.
  EXPECT_FALSE(failure_of([] { CHECK_RUNNER_ASSERT_EQ(++left, ++right); }).has_value());
  EXPECT_EQ(left, 2);
  EXPECT_EQ(right, 2);
}

TEST(CheckRunnerAssertions, FailCarriesItsMessageAndCallPosition) {
  // The call has to stay on the very next line, or the expected position no longer fits.
  const std::uint_least32_t line = __LINE__ + 1;
  const auto failure = failure_of([] { check_runner::fail("no binding named 'x'"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message(), "no binding named 'x'");
  EXPECT_EQ(failure->location().line(), line);
  EXPECT_EQ(std::string_view(failure->location().file_name()), __FILE__);
}

}  // namespace
