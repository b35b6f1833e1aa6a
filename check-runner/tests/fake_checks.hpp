#pragma once

// A table of fake checks with every way a check can end, for driving the runner in tests.

#include <span>
#include <string>
#include <string_view>

#include "vorelk/check_runner.hpp"

namespace fake_checks {

// Fourteen checks, listed out of name order. In name order:
//   alpha::passes                            passes
//   alpha::prints_and_passes                 prints "hello from a passing check\n", passes
//   beta::fails_assert                       prints "computing eight\n", CHECK_RUNNER_ASSERT fails
//   beta::fails_assert_eq                    prints "no line end", CHECK_RUNNER_ASSERT_EQ 8 vs 14
//   delta::ignored                           ignored without a message; passes when run
//   delta::ignored_with_message              ignored, "needs a device"; fails when run
//   epsilon::expected_failure                expects "boom", fails with "boom: as expected"
//   epsilon::expected_failure_returns        expects any failure, returns normally
//   epsilon::expected_failure_wrong_message  expects "boom", fails with "fizzle"
//   epsilon::swallows_assertion              catches std::exception around a failing assertion
//   gamma::returns_failure                   returns the failure "the device answered 3"
//   gamma::throws_int                        throws an int
//   gamma::throws_runtime_error              throws std::runtime_error("disk on fire")
//   zeta::benchmark                          a benchmark; passes
[[nodiscard]] std::span<const check_runner::CheckDescriptor* const> all_checks();

// One passing check named "tests::passes".
[[nodiscard]] std::span<const check_runner::CheckDescriptor* const> one_passing_check();

// The same check followed by a null entry, which is no check at all: it is neither run nor
// counted as filtered out.
[[nodiscard]] std::span<const check_runner::CheckDescriptor* const> one_passing_check_and_null();

// The five checks of all_checks that pass however they are selected and run: alpha::passes,
// alpha::prints_and_passes, delta::ignored, epsilon::expected_failure and zeta::benchmark.
[[nodiscard]] std::span<const check_runner::CheckDescriptor* const> passing_checks();

// Replaces the position placeholders of an expected report by "FILE:LINE:COLUMN":
// @DEFINED@ (every fake descriptor's location), @ASSERT@, @ASSERT_EQ@, @SWALLOWED@ (the failing
// assertions) and @IGNORED_FAIL@ (the fail call of delta::ignored_with_message).
[[nodiscard]] std::string with_positions(std::string_view expected);

}  // namespace fake_checks
