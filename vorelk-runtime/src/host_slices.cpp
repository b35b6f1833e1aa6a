/*
 * Sizes bindings, walks them through host memory, and cuts stretches of that memory into per-page
 * slices. binding_size and host_bindings_end share SizeOnly, so a binding is measured by the same
 * code alone or in the walk. append_host_slices adds to the caller's vector and checks offsets
 * piece by piece only when a stretch could pass a width.
 */
#include "vorelk/runtime/host_slices.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "bindings_end.hpp"
#include "checked.hpp"
#include "host_slice_cut.hpp"
#include "messages.hpp"

namespace vorelk_runtime {

using detail::checked_add;
using vorelk_package::Binding;
using vorelk_package::HostSlice;

std::expected<std::uint64_t, RuntimeError> binding_size(const Binding& binding) {
  return detail::SizeOnly::size(0, binding);
}

std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
  assert(alignment != 0 && (alignment & (alignment - 1)) == 0);
  assert(std::uint64_t{value} + alignment <= 0xFFFFFFFF);
  // Adding alignment - 1 passes the next multiple only when value is not one already, and the mask
  // drops the remainder: with alignment 64, 65 becomes 128 and 64 stays 64.
  return (value + alignment - 1) & ~(alignment - 1);
}

std::expected<std::uint32_t, RuntimeError> host_bindings_end(std::span<const Binding> bindings,
                                                             std::uint32_t start) {
  detail::SizeOnly size_only;
  return detail::walk_bindings(bindings, start, size_only);
}

std::expected<void, RuntimeError> append_host_slices(std::vector<HostSlice>& slices,
                                                     std::uint32_t host_offset,
                                                     std::uint64_t file_offset, std::uint64_t size,
                                                     std::uint32_t page_bytes) {
  assert(page_bytes != 0);
  // When neither offset can pass its width, even at the stretch's end, the pieces need no
  // checks.
  if (size <= std::numeric_limits<std::uint32_t>::max() - host_offset &&
      size <= std::numeric_limits<std::uint64_t>::max() - file_offset) {
    detail::append_unchecked_host_slices(slices, host_offset, file_offset, size, page_bytes);
    return {};
  }
  while (size > 0) {
    const std::uint32_t page = host_offset / page_bytes;
    const std::uint32_t page_offset = host_offset % page_bytes;
    // At least 1 and at most page_bytes, so it fits in 32 bits.
    const std::uint64_t count = std::min<std::uint64_t>(size, page_bytes - page_offset);
    // Appended before the ends are checked, so after a failure the vector still holds this piece
    // and those before it.
    slices.push_back(HostSlice{page, page_offset, file_offset, count});
    // The end itself must fit in 32 bits: one byte at offset 0xFFFFFFFF fails here, since its end
    // is 2^32.
    VORELK_TRY(host_offset, checked_add(host_offset, static_cast<std::uint32_t>(count),
                                        detail::HOST_SLICE_OFFSET_OVERFLOW));
    VORELK_TRY(file_offset, checked_add(file_offset, count, detail::HOST_FILE_OFFSET_OVERFLOW));
    size -= count;
  }
  return {};
}

std::expected<HostTransfer, RuntimeError> command_read_transfer(std::uint32_t host_offset) {
  // Four bytes for tile 0; this call has no failing path.
  return HostTransfer{HostDirection::CommandRead, 0, HOST_COMMAND_ADDRESS, host_offset, 4};
}

}  // namespace vorelk_runtime
