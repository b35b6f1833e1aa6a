/*
 * Renders a runtime error as text by visiting the alternative it holds, either as a plain message
 * or as a diagnostic form. Strings and narrowing failures are handled here, and other sources
 * supply their own text.
 */
#include "vorelk/runtime/runtime_error.hpp"

#include <type_traits>

namespace vorelk_runtime {
namespace {

constexpr const char* NARROWING_MESSAGE = "out of range integral type conversion attempted";

}  // namespace

std::string RuntimeError::message() const {
  return std::visit(
      [](const auto& source) -> std::string {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, std::string>) {
          return source;
        } else if constexpr (std::is_same_v<Source, NarrowingFailure>) {
          return NARROWING_MESSAGE;
        } else {
          // Any further alternative added to the variant must offer `message()`, and
          // `diagnostic()` for the function below, or the visit does not compile.
          return source.message();
        }
      },
      source_);
}

std::string RuntimeError::diagnostic() const {
  return std::visit(
      [](const auto& source) -> std::string {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, std::string>) {
          // The diagnostic form quotes a string error, where `message` returns it bare.
          return vorelk_exchange::quoted_text(source);
        } else if constexpr (std::is_same_v<Source, NarrowingFailure>) {
          return "Narrowing";
        } else {
          return source.diagnostic();
        }
      },
      source_);
}

std::ostream& operator<<(std::ostream& out, const RuntimeError& error) {
  return out << error.message();
}

}  // namespace vorelk_runtime
