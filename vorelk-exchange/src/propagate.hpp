#pragma once

// The one way this module passes an error on: a step that fails ends the enclosing function
// with that step's error, unchanged, before anything later runs, so callers see the first
// failure and never a partial result.

#include <expected>
#include <utility>

// Declares `decl` from the value of the std::expected `expr`, or returns its error from the
// enclosing function. `decl` may also name a variable that already exists, which then takes the
// value. The temporary is named after the line, so at most one EXCHANGE_TRY per line.
#define EXCHANGE_TRY(decl, expr) \
  EXCHANGE_TRY_IMPL(EXCHANGE_TRY_CONCAT(exchange_try_, __LINE__), decl, expr)
#define EXCHANGE_TRY_CONCAT(a, b) EXCHANGE_TRY_CONCAT_IMPL(a, b)
#define EXCHANGE_TRY_CONCAT_IMPL(a, b) a##b
#define EXCHANGE_TRY_IMPL(result, decl, expr)          \
  auto result = (expr);                                \
  if (!result) {                                       \
    return std::unexpected(std::move(result).error()); \
  }                                                    \
  decl = *std::move(result)

// Returns the error of the std::expected<void, ...> `expr` from the enclosing function.
#define EXCHANGE_CHECK(expr)                                     \
  do {                                                           \
    if (auto exchange_check = (expr); !exchange_check) {         \
      return std::unexpected(std::move(exchange_check).error()); \
    }                                                            \
  } while (false)
