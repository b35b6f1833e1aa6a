#pragma once

// Checked integer arithmetic of the runtime: every narrowing and every sum or product that could
// leave its width goes through here, so no size, offset or count ever wraps around.

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "vorelk/propagate.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// `value` converted to `To`, or the narrowing error when it does not fit.
template <std::integral To, std::integral From>
[[nodiscard]] constexpr std::expected<To, RuntimeError> narrow(From value) {
  if (!std::in_range<To>(value)) {
    return std::unexpected(RuntimeError(NarrowingFailure{}));
  }
  return static_cast<To>(value);
}

// a + b, or the fixed text `overflow` when the sum leaves the width of T.
template <std::unsigned_integral T>
[[nodiscard]] constexpr std::expected<T, RuntimeError> checked_add(T a, T b,
                                                                   std::string_view overflow) {
  if (a > std::numeric_limits<T>::max() - b) {
    return std::unexpected(RuntimeError(std::string(overflow)));
  }
  return static_cast<T>(a + b);
}

// a * b, or the fixed text `overflow` when the product leaves the width of T.
template <std::unsigned_integral T>
[[nodiscard]] constexpr std::expected<T, RuntimeError> checked_mul(T a, T b,
                                                                   std::string_view overflow) {
  if (b != 0 && a > std::numeric_limits<T>::max() / b) {
    return std::unexpected(RuntimeError(std::string(overflow)));
  }
  return static_cast<T>(a * b);
}

// a + b narrowed to `To`. A sum beyond 64 bits could not be narrowed either, so it fails with
// the same narrowing error.
template <std::integral To>
[[nodiscard]] constexpr std::expected<To, RuntimeError> narrow_sum(std::uint64_t a,
                                                                   std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) {
    return std::unexpected(RuntimeError(NarrowingFailure{}));
  }
  return narrow<To>(a + b);
}

// `value` rounded up to a multiple of `alignment` (a power of two) in 64 bits: host ends and
// bases are rounded here so that rounding near 2^32 cannot wrap; the caller narrows the result.
// A value within `alignment` of 2^64 is out of this helper's domain; callers pass 32-bit values.
[[nodiscard]] constexpr std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace vorelk_runtime::detail
