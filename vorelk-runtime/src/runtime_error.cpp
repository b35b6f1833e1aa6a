#include "vorelk/runtime/runtime_error.hpp"

#include <iomanip>
#include <sstream>
#include <type_traits>

namespace vorelk_runtime {
namespace {

constexpr const char* NARROWING_MESSAGE = "out of range integral type conversion attempted";

// The text between double quotes, with backslash, quote and control characters escaped.
std::string quoted(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      case '\n':
        out << "\\n";
        break;
      case '\r':
        out << "\\r";
        break;
      case '\t':
        out << "\\t";
        break;
      case '\0':
        out << "\\0";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << unsigned{byte}
              << std::dec;
        } else {
          out << c;
        }
      }
    }
  }
  out << '"';
  return out.str();
}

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
          return quoted(source);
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
