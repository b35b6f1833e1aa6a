#pragma once

// The one way the tool writes bytes to a file descriptor.

#include <string_view>

namespace hostx {

// Writes all of `text` to `descriptor`, again after an interruption and on after a short write;
// on failure returns the errno value, otherwise 0.
[[nodiscard]] int write_all(int descriptor, std::string_view text);

}  // namespace hostx
