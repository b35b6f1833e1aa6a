/*
 * Supplies the runner's tests with check descriptors whose outcomes are fixed: passes, failures by
 * assertion, returned message or exception, ignored checks, expected failures and a benchmark.
 * Small entry functions produce the outcomes, builder functions wrap them in descriptors, and the
 * accessors hand out spans of pointers to those descriptors. Objects are initialised in the order
 * they stand here, so the descriptors must precede the pointer arrays and lookups made from them.
 * Positions in expected reports come from constants kept beside the assertions, so edits elsewhere
 * in the file do not disturb them.
 */
#include "fake_checks.hpp"

#include <array>
#include <cstdint>
#include <iostream>
#include <optional>
#include <source_location>
#include <stdexcept>

namespace fake_checks {

namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckKind;
using check_runner::CheckOutcome;
using check_runner::ExpectedFailure;

// Failures that are not assertions are reported at the check's own location; all fakes share it.
const std::source_location DEFINED_AT = std::source_location::current();

// The assertion lines are counted from the constant above each function; a statement in a
// function body starts at column 3, one in a try block at column 5. A call of
// check_runner::fail is placed by the compiler at its opening parenthesis: column 3 plus the
// length of "check_runner::fail".
constexpr std::uint_least32_t BODY_COLUMN = 3;
constexpr std::uint_least32_t TRY_BLOCK_COLUMN = 5;
// "check_runner::fail" has 12 + 2 + 4 = 18 characters, so the parenthesis stands at column 21.
constexpr std::uint_least32_t FAIL_CALL_COLUMN = BODY_COLUMN + 18;

CheckOutcome passes() {
  return std::nullopt;
}

CheckOutcome prints_and_passes() {
  std::cout << "hello from a passing check\n";
  return std::nullopt;
}

// The offset counts the function's header, its two statements and the assertion itself. A line
// added between here and the assertion, even a comment, requires a larger offset.
constexpr std::uint_least32_t ASSERT_LINE = __LINE__ + 4;
CheckOutcome fails_assert() {
  const int eight = 8;
  std::cout << "computing eight\n";
  CHECK_RUNNER_ASSERT(eight == 14);
  return std::nullopt;
}

constexpr std::uint_least32_t ASSERT_EQ_LINE = __LINE__ + 4;
CheckOutcome fails_assert_eq() {
  const int eight = 8;
  std::cout << "no line end";
  CHECK_RUNNER_ASSERT_EQ(eight, 14);
  return std::nullopt;
}

constexpr std::uint_least32_t IGNORED_FAIL_LINE = __LINE__ + 2;
CheckOutcome fails_when_run() {
  check_runner::fail("no device attached");
}

CheckOutcome fails_with_boom() {
  check_runner::fail("boom: as expected");
}

CheckOutcome fails_with_fizzle() {
  check_runner::fail("fizzle");
}

// Both paths return nullopt, so the returned outcome alone looks like a pass and does not show the
// failed assertion.
constexpr std::uint_least32_t SWALLOWED_LINE = __LINE__ + 3;
CheckOutcome swallows_assertion() {
  try {
    CHECK_RUNNER_ASSERT(false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::nullopt;
}

CheckOutcome returns_failure() {
  return "the device answered 3";
}

CheckOutcome throws_int() {
  throw 7;
}

CheckOutcome throws_runtime_error() {
  throw std::runtime_error("disk on fire");
}

CheckDescriptor fake(std::string_view name, CheckOutcome (*entry)()) {
  return CheckDescriptor{.name = name, .location = DEFINED_AT, .entry = entry};
}

CheckDescriptor ignored(std::string_view name, std::optional<std::string_view> message,
                        CheckOutcome (*entry)()) {
  CheckDescriptor check = fake(name, entry);
  check.ignored = true;
  check.ignore_message = message;
  return check;
}

// Without a message any failure meets the expectation. With one, the text has to occur in the
// failure message, as "as expected" does in "boom: as expected" and "boom" does not in "fizzle".
CheckDescriptor expecting_failure(std::string_view name, std::optional<std::string_view> message,
                                  CheckOutcome (*entry)()) {
  CheckDescriptor check = fake(name, entry);
  check.expected_failure = ExpectedFailure{.expected = true, .message = message};
  return check;
}

CheckDescriptor benchmark(std::string_view name, CheckOutcome (*entry)()) {
  CheckDescriptor check = fake(name, entry);
  check.kind = CheckKind::Benchmark;
  return check;
}

// Expected reports rest on this size: a run that selects two checks shows 12 filtered out. A check
// added here changes those counts and the size of ALL_CHECKS.
const std::array<CheckDescriptor, 14> ALL_DESCRIPTORS{
    benchmark("zeta::benchmark", passes),
    fake("gamma::throws_runtime_error", throws_runtime_error),
    fake("beta::fails_assert_eq", fails_assert_eq),
    fake("alpha::prints_and_passes", prints_and_passes),
    ignored("delta::ignored_with_message", "needs a device", fails_when_run),
    fake("gamma::returns_failure", returns_failure),
    // The expected text lies inside the message, not at its start.
    expecting_failure("epsilon::expected_failure", "as expected", fails_with_boom),
    fake("beta::fails_assert", fails_assert),
    ignored("delta::ignored", std::nullopt, passes),
    expecting_failure("epsilon::expected_failure_wrong_message", "boom", fails_with_fizzle),
    fake("gamma::throws_int", throws_int),
    expecting_failure("epsilon::expected_failure_returns", std::nullopt, passes),
    fake("alpha::passes", passes),
    fake("epsilon::swallows_assertion", swallows_assertion),
};

// Stores the addresses of the table's own elements, so the table must outlive the result; a
// temporary would leave dangling pointers.
template <std::size_t N>
std::array<const CheckDescriptor*, N> pointers_to(const std::array<CheckDescriptor, N>& table) {
  std::array<const CheckDescriptor*, N> pointers{};
  for (std::size_t index = 0; index < N; ++index) {
    pointers[index] = &table[index];
  }
  return pointers;
}

const std::array<const CheckDescriptor*, 14> ALL_CHECKS = pointers_to(ALL_DESCRIPTORS);

// Gives nullptr for a name that is not in the table, so a misspelt name still compiles and puts a
// null entry in the array below.
const CheckDescriptor* named(std::string_view name) {
  for (const CheckDescriptor& check : ALL_DESCRIPTORS) {
    if (check.name == name) {
      return &check;
    }
  }
  return nullptr;
}

// delta::ignored_with_message is left out because its entry fails once --ignored or
// --include-ignored makes it run, while the entry of delta::ignored passes.
const std::array<const CheckDescriptor*, 5> PASSING_CHECKS{
    named("alpha::passes"),   named("alpha::prints_and_passes"),
    named("delta::ignored"),  named("epsilon::expected_failure"),
    named("zeta::benchmark"),
};

const CheckDescriptor ONE_DESCRIPTOR = fake("tests::passes", passes);
const std::array<const CheckDescriptor*, 1> ONE_CHECK{&ONE_DESCRIPTOR};
const std::array<const CheckDescriptor*, 2> ONE_CHECK_AND_NULL{&ONE_DESCRIPTOR, nullptr};

std::string position(std::uint_least32_t line, std::uint_least32_t column) {
  return std::string(DEFINED_AT.file_name()) + ':' + std::to_string(line) + ':' +
         std::to_string(column);
}

}  // namespace

// The array behind the span lasts as long as the program but is filled during start-up, so another
// file's static initialiser must not rely on its contents.
std::span<const CheckDescriptor* const> all_checks() {
  return ALL_CHECKS;
}

std::span<const CheckDescriptor* const> one_passing_check() {
  return ONE_CHECK;
}

std::span<const CheckDescriptor* const> one_passing_check_and_null() {
  return ONE_CHECK_AND_NULL;
}

std::span<const CheckDescriptor* const> passing_checks() {
  return PASSING_CHECKS;
}

std::string with_positions(std::string_view expected) {
  const std::array<std::pair<std::string_view, std::string>, 5> placeholders{{
      {"@DEFINED@", position(DEFINED_AT.line(), DEFINED_AT.column())},
      {"@ASSERT@", position(ASSERT_LINE, BODY_COLUMN)},
      {"@ASSERT_EQ@", position(ASSERT_EQ_LINE, BODY_COLUMN)},
      {"@SWALLOWED@", position(SWALLOWED_LINE, TRY_BLOCK_COLUMN)},
      {"@IGNORED_FAIL@", position(IGNORED_FAIL_LINE, FAIL_CALL_COLUMN)},
  }};
  std::string text(expected);
  for (const auto& [placeholder, value] : placeholders) {
    // The search resumes after the inserted position, so that text is not searched again in the
    // same pass. The closing @ keeps @ASSERT@ from matching the start of @ASSERT_EQ@.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace fake_checks
