#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "vorelk/exchange/error.hpp"

namespace vorelk_runtime {

// The failed narrowing of an integer to a smaller width (64 to 32 bits, 32 to 16 bits).
struct NarrowingFailure {
  friend bool operator==(const NarrowingFailure&, const NarrowingFailure&) = default;
};

// The error of every fallible operation of the host layout runtime. It is made from a fixed
// text, from a failed narrowing or from an exchange error, and renders a one-line message:
//   fixed text         the text itself                  diagnostic: the text quoted and escaped
//   failed narrowing   "out of range integral type conversion attempted"   diagnostic: Narrowing
//   exchange error     the exchange error's message     diagnostic: the exchange error's
class RuntimeError {
 public:
  enum class Kind : std::uint8_t { Text, Narrowing, Exchange };

  explicit RuntimeError(std::string text) : source_(std::move(text)) {}
  explicit RuntimeError(NarrowingFailure failure) : source_(failure) {}
  // Implicit on purpose: an exchange error passes through the runtime unchanged, so
  // `return std::unexpected(exchange_error)` yields the runtime's error.
  RuntimeError(vorelk_exchange::ExchangeError error) : source_(error) {}  // NOLINT

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(source_.index()); }
  // The exchange error this error passes on, or null when it was not made from one.
  [[nodiscard]] const vorelk_exchange::ExchangeError* exchange_error() const {
    return std::get_if<vorelk_exchange::ExchangeError>(&source_);
  }

  std::string message() const;
  std::string diagnostic() const;

  friend bool operator==(const RuntimeError&, const RuntimeError&) = default;

 private:
  // Alternatives in the order of Kind.
  std::variant<std::string, NarrowingFailure, vorelk_exchange::ExchangeError> source_;
};

// Writes the message.
std::ostream& operator<<(std::ostream& out, const RuntimeError& error);

}  // namespace vorelk_runtime
