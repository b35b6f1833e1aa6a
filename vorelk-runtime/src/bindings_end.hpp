#pragma once

// The walk behind host_bindings_end, which the layout builder also takes so that it sizes each
// binding once.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vorelk/package.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// host_bindings_end(bindings, start), appending each binding's size to `sizes` when it is given:
// the same steps, in the same order, with the same errors.
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> bindings_end(
    std::span<const vorelk_package::Binding> bindings, std::uint32_t start,
    std::vector<std::uint64_t>* sizes);

}  // namespace vorelk_runtime::detail
