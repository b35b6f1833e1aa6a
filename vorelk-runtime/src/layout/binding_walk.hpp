#pragma once

// Sizing a binding and walking a direction's bindings one after another through host memory:
// the steps of binding_size and host_bindings_end, which the fast layout takes too, so that it
// sizes and classifies each binding in the same walk with the same errors.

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

// Whether a region slice's end in its binding's file, file_offset + size, leaves 64 bits. A
// binding's size is the largest end of its region slices; an end beyond 64 bits fails sizing
// with binding_size_overflow().
[[nodiscard]] constexpr bool region_end_overflows(const vorelk_package::RegionSlice& region) {
  return region.file_offset > std::numeric_limits<std::uint64_t>::max() - region.size;
}

[[nodiscard]] inline RuntimeError binding_size_overflow() {
  return RuntimeError(std::string(BINDING_SIZE_OVERFLOW));
}

// host_bindings_end(bindings, start), with each binding sized by `size_of(base, binding)` from
// its host base; `size_of` gives what binding_size gives. Returns the host end of the last
// binding, or the first error in walking order.
template <class SizeOf>
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> walk_bindings(
    std::span<const vorelk_package::Binding> bindings, std::uint32_t start, SizeOf&& size_of) {
  std::uint32_t cursor = start;
  for (const vorelk_package::Binding& binding : bindings) {
    // Rounded in 64 bits: a cursor within 64 bytes of 2^32 has a base of 2^32, which the
    // narrowing below reports instead of wrapping to 0.
    const std::uint64_t base = round_up(cursor, HOST_BINDING_ALIGNMENT);
    VORELK_TRY(const std::uint64_t size, size_of(base, binding));
    VORELK_TRY(cursor, narrow_sum<std::uint32_t>(base, size));
  }
  return cursor;
}

}  // namespace vorelk_runtime::detail
