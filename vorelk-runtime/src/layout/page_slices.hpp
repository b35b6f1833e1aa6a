#pragma once

// Host slices made from the page pieces of a stretch of host memory.

#include <cstdint>
#include <vector>

#include "vorelk/exchange.hpp"
#include "vorelk/package.hpp"

namespace vorelk_runtime::detail {

// The host slice of `piece`, a page piece of a stretch that lies at `file_offset` of its
// direction's file.
[[nodiscard, gnu::always_inline]] inline vorelk_package::HostSlice host_slice_of(
    const vorelk_exchange::PagePiece& piece, std::uint64_t file_offset) {
  return vorelk_package::HostSlice{piece.page, piece.page_offset, file_offset + piece.distance,
                                   piece.bytes};
}

// Appends a host slice for each page of `page_bytes` bytes that the stretch of `size` bytes at
// `host_offset` touches, the stretch lying at `file_offset` of its direction's file. Every piece
// must start within 32 bits on the host side and within 64 bits in the file.
[[gnu::always_inline]] inline void append_page_slices(
    std::vector<vorelk_package::HostSlice>& slices, std::uint32_t host_offset,
    std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes) {
  vorelk_exchange::cut_at_pages(host_offset, size, page_bytes,
                                [&slices, file_offset](const vorelk_exchange::PagePiece& piece) {
                                  slices.push_back(host_slice_of(piece, file_offset));
                                });
}

}  // namespace vorelk_runtime::detail
