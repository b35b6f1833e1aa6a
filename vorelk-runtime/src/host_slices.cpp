#include "vorelk/runtime/host_slices.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "bindings_end.hpp"
#include "checked.hpp"
#include "messages.hpp"

namespace vorelk_runtime {

using detail::checked_add;
using vorelk_package::Binding;
using vorelk_package::HostSlice;

std::expected<std::uint64_t, RuntimeError> binding_size(const Binding& binding) {
  std::uint64_t size = 0;
  for (const auto& slice : binding.slices) {
    VORELK_TRY(const std::uint64_t end,
               checked_add(slice.file_offset, slice.size, detail::BINDING_SIZE_OVERFLOW));
    size = std::max(size, end);
  }
  return size;
}

std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
  assert(alignment != 0 && (alignment & (alignment - 1)) == 0);
  assert(std::uint64_t{value} + alignment <= 0xFFFFFFFF);
  return (value + alignment - 1) & ~(alignment - 1);
}

std::expected<std::uint32_t, RuntimeError> detail::bindings_end(std::span<const Binding> bindings,
                                                                std::uint32_t start,
                                                                std::vector<std::uint64_t>* sizes) {
  if (sizes != nullptr) {
    sizes->reserve(bindings.size());
  }
  std::uint32_t cursor = start;
  for (const auto& binding : bindings) {
    // Rounded in 64 bits: a cursor within 64 bytes of 2^32 has a base of 2^32, which the
    // narrowing below reports instead of wrapping to 0.
    const std::uint64_t base = detail::round_up(cursor, HOST_BINDING_ALIGNMENT);
    VORELK_TRY(const std::uint64_t size, binding_size(binding));
    VORELK_TRY(cursor, detail::narrow_sum<std::uint32_t>(base, size));
    if (sizes != nullptr) {
      sizes->push_back(size);
    }
  }
  return cursor;
}

std::expected<std::uint32_t, RuntimeError> host_bindings_end(std::span<const Binding> bindings,
                                                             std::uint32_t start) {
  return detail::bindings_end(bindings, start, nullptr);
}

std::expected<void, RuntimeError> append_host_slices(std::vector<HostSlice>& slices,
                                                     std::uint32_t host_offset,
                                                     std::uint64_t file_offset, std::uint64_t size,
                                                     std::uint32_t page_bytes) {
  assert(page_bytes != 0);
  // When neither offset can pass its width, even at the stretch's end, the pieces need no
  // checks: the first runs to the end of its page, the others start on a page boundary.
  if (size <= std::numeric_limits<std::uint32_t>::max() - host_offset &&
      size <= std::numeric_limits<std::uint64_t>::max() - file_offset) {
    std::uint32_t page = host_offset / page_bytes;
    std::uint32_t page_offset = host_offset % page_bytes;
    while (size > 0) {
      const std::uint64_t count = std::min<std::uint64_t>(size, page_bytes - page_offset);
      slices.push_back(HostSlice{page, page_offset, file_offset, count});
      ++page;
      page_offset = 0;
      file_offset += count;
      size -= count;
    }
    return {};
  }
  while (size > 0) {
    const std::uint32_t page = host_offset / page_bytes;
    const std::uint32_t page_offset = host_offset % page_bytes;
    // At least 1 and at most page_bytes, so it fits in 32 bits.
    const std::uint64_t count = std::min<std::uint64_t>(size, page_bytes - page_offset);
    slices.push_back(HostSlice{page, page_offset, file_offset, count});
    VORELK_TRY(host_offset, checked_add(host_offset, static_cast<std::uint32_t>(count),
                                        detail::HOST_SLICE_OFFSET_OVERFLOW));
    VORELK_TRY(file_offset, checked_add(file_offset, count, detail::HOST_FILE_OFFSET_OVERFLOW));
    size -= count;
  }
  return {};
}

std::expected<HostTransfer, RuntimeError> command_read_transfer(std::uint32_t host_offset) {
  return HostTransfer{HostDirection::CommandRead, 0, HOST_COMMAND_ADDRESS, host_offset, 4};
}

}  // namespace vorelk_runtime
