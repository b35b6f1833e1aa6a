#pragma once

// The one way every module passes an error on: a step that fails ends the enclosing function
// with that step's error, before anything later runs, so callers see the first failure and
// never a partial result. The error is returned as it is, or converted to the enclosing
// function's error type where that type takes it (an exchange error becomes a runtime error, a
// runtime error a device error).

#include <expected>
#include <utility>

// Declares `decl` from the value of the std::expected `expr`, or returns its error from the
// enclosing function. `decl` may also name a variable that already exists, which then takes the
// value. The temporary is named after the line, so at most one VORELK_TRY per line.
#define VORELK_TRY(decl, expr) VORELK_TRY_IMPL(VORELK_TRY_CONCAT(vorelk_try_, __LINE__), decl, expr)
#define VORELK_TRY_CONCAT(a, b) VORELK_TRY_CONCAT_IMPL(a, b)
#define VORELK_TRY_CONCAT_IMPL(a, b) a##b
#define VORELK_TRY_IMPL(result, decl, expr)            \
  auto result = (expr);                                \
  if (!result) {                                       \
    return std::unexpected(std::move(result).error()); \
  }                                                    \
  decl = *std::move(result)

// Returns the error of the std::expected<void, ...> `expr` from the enclosing function.
#define VORELK_CHECK(expr)                                     \
  do {                                                         \
    if (auto vorelk_check = (expr); !vorelk_check) {           \
      return std::unexpected(std::move(vorelk_check).error()); \
    }                                                          \
  } while (false)
