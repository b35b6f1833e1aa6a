#pragma once

// The walk behind binding_size and host_bindings_end, which the layout builder also takes so that
// it sizes each binding once and counts what it will lay out in the same loop over its region
// slices.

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

// binding_size(binding), handing every region slice to `slice(region)` on the way, the slices
// of a binding that fails included. The overflow is noted rather than returned at once: the
// error is the same whichever slice overflows, and the loop stays free of early exits.
template <class Slice>
[[nodiscard, gnu::always_inline]] inline std::expected<std::uint64_t, RuntimeError> size_binding(
    const vorelk_package::Binding& binding, Slice& slice) {
  std::uint64_t size = 0;
  bool overflow = false;
  for (const vorelk_package::RegionSlice& region : binding.slices) {
    overflow |= region.file_offset > std::numeric_limits<std::uint64_t>::max() - region.size;
    size = std::max(size, region.file_offset + region.size);
    slice(region);
  }
  if (overflow) {
    return std::unexpected(RuntimeError(std::string(BINDING_SIZE_OVERFLOW)));
  }
  return size;
}

// A walk that only sizes.
struct SizeOnly {
  static std::expected<std::uint64_t, RuntimeError> size(std::uint64_t /*base*/,
                                                         const vorelk_package::Binding& binding) {
    auto nothing = [](const vorelk_package::RegionSlice& /*region*/) {};
    return size_binding(binding, nothing);
  }
  static void sized(std::uint64_t /*size*/) {}
};

// host_bindings_end(bindings, start): the same steps, in the same order, with the same errors.
// Each binding is sized by `visit.size(base, binding)` from its host base, which must give what
// binding_size gives; once it is found to end within 32 bits, its size goes to
// `visit.sized(size)`.
template <class Visit>
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> walk_bindings(
    std::span<const vorelk_package::Binding> bindings, std::uint32_t start, Visit& visit) {
  std::uint32_t cursor = start;
  for (const vorelk_package::Binding& binding : bindings) {
    // Rounded in 64 bits: a cursor within 64 bytes of 2^32 has a base of 2^32, which the
    // narrowing below reports instead of wrapping to 0.
    const std::uint64_t base = round_up(cursor, HOST_BINDING_ALIGNMENT);
    VORELK_TRY(const std::uint64_t size, visit.size(base, binding));
    VORELK_TRY(cursor, narrow_sum<std::uint32_t>(base, size));
    visit.sized(size);
  }
  return cursor;
}

}  // namespace vorelk_runtime::detail
