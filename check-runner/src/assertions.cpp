#include "vorelk/check_runner/assertions.hpp"

namespace check_runner {

void fail(std::string message, std::source_location location) {
  throw AssertionFailure(std::move(message), location);
}

namespace detail {

void fail_assertion(std::string_view expression_text, std::source_location location) {
  throw AssertionFailure("assertion failed: " + std::string(expression_text), location);
}

// The sides are named left (the computed value) and right (the expected one), one per line,
// right-aligned on the colon.
void fail_equality(std::string_view left, std::string_view right, std::source_location location) {
  throw AssertionFailure("assertion `left == right` failed\n  left: " + std::string(left) +
                             "\n right: " + std::string(right),
                         location);
}

}  // namespace detail
}  // namespace check_runner
