#pragma once

// What a graph says inconsistently about its bindings: a shape that does not match the file
// size, and file bytes that no region slice covers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "vorelk/runtime/layout_hazards.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// The bytes of one element of `dtype`, for the element types a graph names; none for others.
[[nodiscard]] std::optional<std::uint64_t> element_bytes(std::string_view dtype);

// The ShapeMismatch warning of binding `index` of `direction`, whose size (binding_size) is
// `size`, when its shape says otherwise; none for a binding without a shape or of an element
// type graph_warnings does not know.
[[nodiscard]] std::optional<GraphWarning> shape_warning(const vorelk_package::Binding& binding,
                                                        LayoutPlace::Direction direction,
                                                        std::uint32_t index, std::uint64_t size);

// The warnings of every host input, then every host output, each binding's by file offset.
// Fails with "binding size overflow" when a binding cannot be sized.
[[nodiscard]] std::expected<std::vector<GraphWarning>, RuntimeError> graph_warnings(
    const ExecutableGraph& graph);

}  // namespace vorelk_runtime::detail
