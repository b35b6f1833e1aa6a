#pragma once

// How a stretch of host memory falls into host pages: the piece of it in each page it touches,
// in host order. The packet cut of the planners, the transfer shapes and the host slices of a
// layout all cut at page boundaries through these functions, so the rule is written here alone.

#include <algorithm>
#include <concepts>
#include <cstdint>

namespace vorelk_exchange {

// The bytes from `host_offset` to the end of its page of `page_bytes` bytes: 1 to page_bytes.
[[nodiscard]] constexpr std::uint32_t bytes_to_page_end(std::uint64_t host_offset,
                                                        std::uint32_t page_bytes) {
  return static_cast<std::uint32_t>(page_bytes - host_offset % page_bytes);
}

// The bytes of the first piece of a stretch of `size` bytes at `host_offset`: up to the end of
// its page, or of the stretch when that comes first.
template <std::unsigned_integral Size>
[[nodiscard]] constexpr Size first_piece_bytes(std::uint64_t host_offset, Size size,
                                               std::uint32_t page_bytes) {
  return std::min(size, static_cast<Size>(bytes_to_page_end(host_offset, page_bytes)));
}

// The number of pages that a stretch of `size` bytes at `host_offset` touches: the number of
// pieces cut_at_pages hands over.
[[nodiscard]] constexpr std::uint64_t pages_touched(std::uint64_t host_offset, std::uint64_t size,
                                                    std::uint32_t page_bytes) {
  if (size == 0) {
    return 0;
  }
  return (host_offset + size - 1) / page_bytes - host_offset / page_bytes + 1;
}

// The part of a stretch of host memory that lies in one page.
struct PagePiece {
  std::uint32_t page;         // index of the page
  std::uint32_t page_offset;  // where the piece starts in the page
  std::uint64_t distance;     // from the start of the stretch to the start of the piece
  std::uint32_t bytes;        // at least 1

  friend bool operator==(const PagePiece&, const PagePiece&) = default;
};

// Cuts the stretch of `size` bytes at `host_offset` at the boundaries of pages of `page_bytes`
// bytes and hands `piece` each part that lies in one page, in host order: the first piece is
// first_piece_bytes long, every later one starts at a page boundary, and together they cover
// the stretch exactly. A stretch of 0 bytes has no piece. Every piece must start within 32
// bits: the stretch's last piece starts below 2^32.
template <class Piece>
constexpr void cut_at_pages(std::uint32_t host_offset, std::uint64_t size, std::uint32_t page_bytes,
                            Piece&& piece) {
  std::uint32_t page = host_offset / page_bytes;
  std::uint32_t page_offset = host_offset % page_bytes;
  // The bytes remaining are counted beside the distance (docs/performance.md says why).
  std::uint64_t distance = 0;
  for (std::uint64_t remaining = size; remaining != 0;) {
    const auto bytes =
        static_cast<std::uint32_t>(first_piece_bytes(page_offset, remaining, page_bytes));
    piece(PagePiece{page, page_offset, distance, bytes});
    distance += bytes;
    remaining -= bytes;
    ++page;
    page_offset = 0;
  }
}

}  // namespace vorelk_exchange
