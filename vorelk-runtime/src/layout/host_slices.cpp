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

// The host offset of a piece is checked after the piece is appended, and then its file offset:
// the first piece whose end passes 32 bits on the host side or 64 bits in the file is the last
// one appended, and its check fails. That piece holds the stretch's byte at distance `room`,
// the first byte with an offset at the top of either width, so the pieces up to it are those
// of the stretch's first room + bytes_to_page_end(...) bytes.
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
