#pragma once

// Assertion helpers for check bodies. A failed assertion stops the check at once: the helper
// throws an AssertionFailure, which the runner catches and reports with the check's name and the
// assertion's source position. This is the one place where the runner's modules use an exception
// as a control path, and it never leaves the runner.

#include <concepts>
#include <ostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace check_runner {

// Deliberately not derived from std::exception, so that a check's own
// `catch (const std::exception&)` cannot swallow a failed assertion.
class AssertionFailure {
 public:
  AssertionFailure(std::string message, std::source_location location) noexcept
      : message_(std::move(message)), location_(location) {}

  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const std::source_location& location() const noexcept { return location_; }

 private:
  std::string message_;
  std::source_location location_;
};

// Fails the running check with `message` (errors, missing values: anything that is not a
// comparison).
[[noreturn]] void fail(std::string message,
                       std::source_location location = std::source_location::current());

namespace detail {

[[noreturn]] void fail_assertion(std::string_view expression_text, std::source_location location);
[[noreturn]] void fail_equality(std::string_view left, std::string_view right,
                                std::source_location location);

// Integer types that std::cmp_equal compares by value whatever their signedness.
template <class T>
concept ComparableInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                            !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                            !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <class T>
concept Printable = requires(std::ostream& stream, const T& value) {
  stream << value;
};

template <class L, class R>
[[nodiscard]] bool values_equal(const L& left, const R& right) {
  if constexpr (ComparableInteger<L> && ComparableInteger<R>) {
    return std::cmp_equal(left, right);
  } else {
    return left == right;
  }
}

// Integers (character types included) print in decimal, so that a byte count or an 8-bit field
// reads as a number; bool prints as a word; anything else goes through its operator<<.
template <class T>
[[nodiscard]] std::string show_value(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::integral<T> && std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else if constexpr (std::integral<T>) {
    return std::to_string(static_cast<unsigned long long>(value));
  } else if constexpr (Printable<T>) {
    std::ostringstream text;
    text << value;
    return text.str();
  } else if constexpr (std::is_enum_v<T>) {
    return show_value(std::to_underlying(value));
  } else {
    return "(a value without operator<<)";
  }
}

template <class L, class R>
void assert_equal(const L& left, const R& right, std::source_location location) {
  if (!values_equal(left, right)) {
    fail_equality(show_value(left), show_value(right), location);
  }
}

}  // namespace detail
}  // namespace check_runner

// Fails the check with "assertion failed: <expression text>" when `expression` is false.
#define CHECK_RUNNER_ASSERT(expression)                                                     \
  do {                                                                                      \
    if (!(expression)) {                                                                    \
      ::check_runner::detail::fail_assertion(#expression, std::source_location::current()); \
    }                                                                                       \
  } while (false)

// Fails the check with a message that shows both sides when `left` (the computed value) differs
// from `right` (the expected one). Each side is evaluated once.
#define CHECK_RUNNER_ASSERT_EQ(left, right) \
  ::check_runner::detail::assert_equal((left), (right), std::source_location::current())
