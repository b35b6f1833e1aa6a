#pragma once

// The walk behind binding_size and host_bindings_end, which the layout builder also takes so that
// it sizes each binding once and counts what it will lay out on the way.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>

#include "checked.hpp"
#include "messages.hpp"
#include "vorelk/package.hpp"
#include "vorelk/runtime/host_slices.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// binding_size(binding).
[[nodiscard]] inline std::expected<std::uint64_t, RuntimeError> size_binding(
    const vorelk_package::Binding& binding) {
  std::uint64_t size = 0;
  for (const vorelk_package::RegionSlice& slice : binding.slices) {
    if (slice.file_offset > std::numeric_limits<std::uint64_t>::max() - slice.size) {
      return std::unexpected(RuntimeError(std::string(BINDING_SIZE_OVERFLOW)));
    }
    size = std::max(size, slice.file_offset + slice.size);
  }
  return size;
}

// host_bindings_end(bindings, start): the same steps, in the same order, with the same errors.
// Each binding, once sized and found to end within 32 bits, goes to `visit(base, binding)` with
// its host base, and its size to `sized(size)`.
template <class Visit, class Sized>
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> walk_bindings(
    std::span<const vorelk_package::Binding> bindings, std::uint32_t start, Visit&& visit,
    Sized&& sized) {
  std::uint32_t cursor = start;
  for (const vorelk_package::Binding& binding : bindings) {
    // Rounded in 64 bits: a cursor within 64 bytes of 2^32 has a base of 2^32, which the
    // narrowing below reports instead of wrapping to 0.
    const std::uint64_t base = round_up(cursor, HOST_BINDING_ALIGNMENT);
    VORELK_TRY(const std::uint64_t size, size_binding(binding));
    VORELK_TRY(cursor, narrow_sum<std::uint32_t>(base, size));
    visit(base, binding);
    sized(size);
  }
  return cursor;
}

}  // namespace vorelk_runtime::detail
