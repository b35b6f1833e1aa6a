#pragma once

// The cut of a stretch of host memory into per-page host slices, for a stretch whose offsets
// cannot pass their widths: the first slice runs to the end of its page, the others start on a
// page boundary. append_host_slices takes it for such stretches, and the layout builder for the
// region slices it has proven.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vorelk/package.hpp"

namespace vorelk_runtime::detail {

// Appends the host slices of the `size` bytes (not 0) at `host_offset`, which lie at
// `file_offset` of the direction's file. Requires size <= 2^32 - 1 - host_offset and
// size <= 2^64 - 1 - file_offset.
[[gnu::always_inline]] inline void append_unchecked_host_slices(
    std::vector<vorelk_package::HostSlice>& slices, std::uint32_t host_offset,
    std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes) {
  std::uint32_t page = host_offset / page_bytes;
  std::uint32_t page_offset = host_offset % page_bytes;
  while (size > 0) {
    const std::uint64_t count = std::min<std::uint64_t>(size, page_bytes - page_offset);
    slices.push_back(vorelk_package::HostSlice{page, page_offset, file_offset, count});
    ++page;
    page_offset = 0;
    file_offset += count;
    size -= count;
  }
}

}  // namespace vorelk_runtime::detail
