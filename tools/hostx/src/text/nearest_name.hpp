#pragma once

// The known name that an unknown one was most likely meant to be, for "did you mean" hints.

#include <optional>
#include <span>
#include <string_view>

namespace hostx {

// The name among `known` closest to `given`, when it is close enough to be a slip: at most one
// edit (an insertion, a deletion, a substitution or two neighbours swapped, letters compared
// without case) per three letters of the known name, and at least one edit always allowed. The
// first of equally close names wins; none when no name is that close.
[[nodiscard]] std::optional<std::string_view> nearest_name(std::string_view given,
                                                           std::span<const std::string_view> known);

}  // namespace hostx
