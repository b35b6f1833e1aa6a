#include "vorelk/runtime/host_slices.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string>

#include "checked.hpp"
#include "layout/binding_walk.hpp"
#include "layout/page_slices.hpp"
#include "messages.hpp"

namespace vorelk_runtime {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

std::expected<std::uint64_t, RuntimeError> binding_size(const Binding& binding) {
  std::uint64_t size = 0;
  for (const RegionSlice& region : binding.slices) {
    if (detail::region_end_overflows(region)) {
      return std::unexpected(detail::binding_size_overflow());
    }
    size = std::max(size, region.file_offset + region.size);
  }
  return size;
}

std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
  assert(alignment != 0 && (alignment & (alignment - 1)) == 0);
  assert(std::uint64_t{value} + alignment <= 0xFFFFFFFF);
  return (value + alignment - 1) & ~(alignment - 1);
}

std::expected<std::uint32_t, RuntimeError> host_bindings_end(std::span<const Binding> bindings,
                                                             std::uint32_t start) {
  return detail::walk_bindings(bindings, start, [](std::uint64_t /*base*/, const Binding& binding) {
    return binding_size(binding);
  });
}

// Each piece is appended before its end is checked, on the host side first, then in the file.
// The stretch fits when its end stays within both widths: its first `room` bytes do. Otherwise
// the piece that holds the byte at distance `room`, the first whose offset is the top of a
// width, is the first whose end passes it: it is appended, together with every piece before
// it, and then fails, with the host side's message when its end passes 32 bits there too.
std::expected<void, RuntimeError> append_host_slices(std::vector<HostSlice>& slices,
                                                     std::uint32_t host_offset,
                                                     std::uint64_t file_offset, std::uint64_t size,
                                                     std::uint32_t page_bytes) {
  assert(page_bytes != 0);
  const std::uint64_t host_room = std::numeric_limits<std::uint32_t>::max() - host_offset;
  const std::uint64_t file_room = std::numeric_limits<std::uint64_t>::max() - file_offset;
  const std::uint64_t room = std::min(host_room, file_room);
  if (size <= room) {
    detail::append_page_slices(slices, host_offset, file_offset, size, page_bytes);
    return {};
  }
  const std::uint64_t appended =
      std::min(size, room + vorelk_exchange::bytes_to_page_end(host_offset + room, page_bytes));
  detail::append_page_slices(slices, host_offset, file_offset, appended, page_bytes);
  return std::unexpected(
      RuntimeError(std::string(appended > host_room ? detail::HOST_SLICE_OFFSET_OVERFLOW
                                                    : detail::HOST_FILE_OFFSET_OVERFLOW)));
}

}  // namespace vorelk_runtime
