#pragma once

// How a host transfer is cut into packets, and what that cut gives in closed form: whether the
// transfer can be planned, how many packets it has, and where the last one lies. Everything here
// is inline arithmetic, so that a caller sizing or cutting many transfers (a layout of a whole
// device) pays no call per transfer and no work per packet beyond writing the packet down.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>

#include "vorelk/exchange/error.hpp"
#include "vorelk/exchange/format.hpp"
#include "vorelk/exchange/host_pages.hpp"
#include "vorelk/exchange/host_read_window.hpp"

namespace vorelk_exchange {

// The Short packet that brings a 32-byte aligned host offset to 64-byte alignment.
inline constexpr std::uint32_t SHORT_STEP_BYTES = 32;

// The byte count of the packet that starts at `host_offset` with `remaining` bytes of the
// transfer left (not 0): a Long packet of up to `long_max_bytes` where the offset is 64-byte
// aligned and 64 bytes remain in the page; otherwise the rest of the page or transfer when it
// fits a Short packet, else a 32-byte Short packet, which brings a 32-aligned offset to 64-byte
// alignment.
[[nodiscard]] constexpr std::uint32_t next_packet_bytes(std::uint32_t host_offset,
                                                        std::uint32_t remaining,
                                                        std::uint32_t long_max_bytes) {
  const std::uint32_t available = first_piece_bytes(host_offset, remaining, HOST_PAGE_BYTES);
  if (host_offset % LONG_PACKET_UNIT_BYTES == 0 && available >= LONG_PACKET_MIN_BYTES) {
    return std::min(available, long_max_bytes) / LONG_PACKET_UNIT_BYTES * LONG_PACKET_UNIT_BYTES;
  }
  return available <= SHORT_PACKET_MAX_BYTES ? available : SHORT_STEP_BYTES;
}

// Cuts a transfer that its planner accepts into its packets, in transfer order, and hands each
// to `packet(tile_address, host_offset, bytes)`; the headers are left to the caller. Which
// transfers the planner accepts is what host_to_tile_shape and tile_to_host_shape decide.
template <std::uint32_t LONG_MAX_BYTES, class Packet>
constexpr void cut_planned_transfer(std::uint32_t tile_address, std::uint32_t host_offset,
                                    std::uint32_t bytes, Packet&& packet) {
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const std::uint32_t count = next_packet_bytes(host_offset, remaining, LONG_MAX_BYTES);
    packet(tile_address, host_offset, count);
    tile_address += count;
    host_offset += count;
    remaining -= count;
  }
}

// What planning a transfer gives, without its packets.
struct TransferShape {
  std::uint64_t packet_count;
  std::uint32_t last_tile_address;  // of the last packet
  std::uint32_t last_bytes;         // of the last packet

  friend bool operator==(const TransferShape&, const TransferShape&) = default;
};

namespace shape_detail {

// The shape of a transfer whose host offset and byte count are multiples of 64, so that every
// packet is Long: each page's share is cut into packets of `LONG_MAX_BYTES` and one of the rest,
// and no Short packet needs the Short reach. Only the first and the last page can hold a partial
// share; the pages between hold HOST_PAGE_BYTES / LONG_MAX_BYTES packets each. `bytes` is not 0.
template <std::uint32_t LONG_MAX_BYTES>
[[gnu::always_inline]] constexpr TransferShape long_only_shape(std::uint32_t tile_address,
                                                               std::uint32_t host_offset,
                                                               std::uint32_t bytes) {
  const std::uint32_t first = first_piece_bytes(host_offset, bytes, HOST_PAGE_BYTES);
  const std::uint32_t rest = bytes - first;
  const std::uint32_t whole_pages = rest / HOST_PAGE_BYTES;
  const std::uint32_t last = rest % HOST_PAGE_BYTES;
  const std::uint64_t packets = (first + LONG_MAX_BYTES - 1) / LONG_MAX_BYTES +
                                std::uint64_t{whole_pages} * (HOST_PAGE_BYTES / LONG_MAX_BYTES) +
                                (last + LONG_MAX_BYTES - 1) / LONG_MAX_BYTES;
  // The last page's share, a whole page when the transfer ends on a page boundary.
  const std::uint32_t last_share = last != 0 ? last : rest != 0 ? HOST_PAGE_BYTES : first;
  const std::uint32_t last_bytes =
      last_share % LONG_MAX_BYTES != 0 ? last_share % LONG_MAX_BYTES : LONG_MAX_BYTES;
  return TransferShape{packets, tile_address + bytes - last_bytes, last_bytes};
}

// Whether the arguments pass the tests of every plan that come before any packet is cut, with a
// host offset and byte count on the 64-byte grid: nothing to move, or an end beyond 32 bits on
// either side, fails.
[[gnu::always_inline]] constexpr bool long_only(std::uint32_t tile_address,
                                                std::uint32_t host_offset, std::uint32_t bytes,
                                                std::uint32_t tile_address_unit) {
  constexpr std::uint64_t U32_END = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
  return bytes != 0 && (host_offset | bytes) % LONG_PACKET_UNIT_BYTES == 0 &&
         tile_address % tile_address_unit == 0 && std::uint64_t{tile_address} + bytes < U32_END &&
         std::uint64_t{host_offset} + bytes < U32_END;
}

// Whether a host-read header names the tile and the window holds every packet of a transfer of
// Long packets only, given its shape. Packets start in ascending order, so the window holds them
// all when it holds the first and the last.
[[gnu::always_inline]] constexpr bool long_only_host_to_tile_reaches(std::uint16_t physical_tile,
                                                                     std::uint32_t tile_address,
                                                                     const TransferShape& shape) {
  return physical_tile <= MAX_HOST_READ_TILE &&
         packets_start_in_window(tile_address, shape.last_tile_address);
}

// The shapes of every other transfer, Short packets included, and their errors.
[[nodiscard]] std::expected<TransferShape, ExchangeError> general_host_to_tile_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<TransferShape, ExchangeError> general_tile_to_host_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::uint64_t general_host_to_tile_packet_count(std::uint32_t host_offset,
                                                              std::uint32_t bytes);

}  // namespace shape_detail

// The shape of plan_host_to_tile(physical_tile, tile_address, host_offset, bytes), or the error
// that planning gives, in constant time. Transfers of Long packets only are decided inline; a
// host-to-tile packet must also start inside the host-read window, and the tile must be one a
// host-read header can name. Packets start in ascending order, so the window holds them all when
// it holds the first and the last.
[[nodiscard]] inline std::expected<TransferShape, ExchangeError> host_to_tile_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (!shape_detail::long_only(tile_address, host_offset, bytes, EXCHANGE_ADDRESS_UNIT_BYTES))
      [[unlikely]] {
    return shape_detail::general_host_to_tile_shape(physical_tile, tile_address, host_offset,
                                                    bytes);
  }
  const TransferShape shape =
      shape_detail::long_only_shape<HOST_TO_TILE_LONG_MAX_BYTES>(tile_address, host_offset, bytes);
  if (!shape_detail::long_only_host_to_tile_reaches(physical_tile, tile_address, shape)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return shape;
}

// Whether plan_host_to_tile accepts the transfer and cuts it into one packet: what
// host_to_tile_shape gives, asked as a condition. A transfer of Long packets only is one packet
// when it stays in its first page and fits one Long packet (long_only_shape counts one packet for
// that share and one more for any other); its last packet is then its first, so the window need
// hold only its tile address. Decided without the shape, whose page arithmetic is most of the cost.
[[nodiscard]] inline bool is_single_host_to_tile_transfer(std::uint16_t physical_tile,
                                                          std::uint32_t tile_address,
                                                          std::uint32_t host_offset,
                                                          std::uint32_t bytes) {
  if (shape_detail::long_only(tile_address, host_offset, bytes, EXCHANGE_ADDRESS_UNIT_BYTES))
      [[likely]] {
    return bytes <= HOST_TO_TILE_LONG_MAX_BYTES &&
           host_offset % HOST_PAGE_BYTES + bytes <= HOST_PAGE_BYTES &&
           physical_tile <= MAX_HOST_READ_TILE &&
           packets_start_in_window(tile_address, tile_address);
  }
  const auto shape =
      shape_detail::general_host_to_tile_shape(physical_tile, tile_address, host_offset, bytes);
  return shape && shape->packet_count == 1;
}

// The same test for a run of short stretches at once. A short stretch is `bytes` bytes, a whole
// number of 64-byte units up to one Long packet, at a host offset on the 64-byte grid, ending at
// or below 2^32 - 1 (so every piece passes long_only). Cut at pages, it is at most two pieces,
// each a transfer of Long packets only that stays in its page and fits one Long packet; a piece
// starts d bytes into the stretch, d a multiple of 64 and at most bytes - 64. So every piece of
// every stretch of a run is one packet (is_single_host_to_tile_transfer holds for it) when a
// host-read header names the run's largest tile, every tile address lies on the window's grid and
// the window holds the lowest tile address and the highest one plus bytes less one Long unit.
// One stretch is the run of itself.
[[nodiscard]] constexpr bool is_short_stretch_size(std::uint64_t bytes) {
  return bytes != 0 && bytes % LONG_PACKET_UNIT_BYTES == 0 && bytes <= HOST_TO_TILE_LONG_MAX_BYTES;
}
[[nodiscard]] constexpr bool short_stretches_are_single_packets(std::uint32_t largest_tile,
                                                                bool on_grid,
                                                                std::uint32_t lowest_tile_address,
                                                                std::uint32_t highest_tile_address,
                                                                std::uint32_t bytes) {
  const std::uint64_t highest_last_packet =
      std::uint64_t{highest_tile_address} + bytes - LONG_PACKET_UNIT_BYTES;
  return largest_tile <= MAX_HOST_READ_TILE && on_grid &&
         highest_last_packet < EXCHANGE_ADDRESS_END &&
         packets_start_in_window(lowest_tile_address,
                                 static_cast<std::uint32_t>(highest_last_packet));
}
// A piece's end, its tile address plus at most the stretch's bytes, stays within 32 bits.
static_assert(std::uint64_t{EXCHANGE_ADDRESS_END} + HOST_TO_TILE_LONG_MAX_BYTES <
              std::uint64_t{std::numeric_limits<std::uint32_t>::max()});

// The shape of plan_tile_to_host(physical_tile, tile_address, host_offset, bytes), or the error
// that planning gives, in constant time. The tile only sends whole words.
[[nodiscard]] inline std::expected<TransferShape, ExchangeError> tile_to_host_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (!shape_detail::long_only(tile_address, host_offset, bytes, BYTES_PER_WORD)) [[unlikely]] {
    return shape_detail::general_tile_to_host_shape(physical_tile, tile_address, host_offset,
                                                    bytes);
  }
  if (physical_tile > MAX_HOST_TILE) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return shape_detail::long_only_shape<TILE_TO_HOST_LONG_MAX_BYTES>(tile_address, host_offset,
                                                                    bytes);
}

// Whether plan_tile_to_host accepts the transfer and cuts it into Long packets only, decided
// inline: a host offset and byte count on the 64-byte grid, word-aligned data, ends within 32
// bits and a tile a header can name. False says nothing about any other transfer.
[[nodiscard]] constexpr bool tile_to_host_long_only(std::uint16_t physical_tile,
                                                    std::uint32_t tile_address,
                                                    std::uint32_t host_offset,
                                                    std::uint32_t bytes) {
  return shape_detail::long_only(tile_address, host_offset, bytes, BYTES_PER_WORD) &&
         physical_tile <= MAX_HOST_TILE;
}

// Whether tile-to-host transfers a and b plan alike (the same packet count and last packet) on
// tiles that a host-read header names, both of Long packets only (tile_to_host_long_only):
// long_only_shape reads the host offset only within its page, so the same tile address, byte
// count and host offset within the page give the same packets. A program's measure asks of the
// tile no more than whether a host-read header names it, so what is measured of a program of a
// stands for b's in the same role.
[[nodiscard]] constexpr bool tile_to_host_plans_alike(
    std::uint16_t a_tile, std::uint32_t a_tile_address, std::uint32_t a_host_offset,
    std::uint32_t a_bytes, std::uint16_t b_tile, std::uint32_t b_tile_address,
    std::uint32_t b_host_offset, std::uint32_t b_bytes) {
  return a_tile <= MAX_HOST_READ_TILE && b_tile <= MAX_HOST_READ_TILE &&
         a_tile_address == b_tile_address && a_bytes == b_bytes &&
         a_host_offset % HOST_PAGE_BYTES == b_host_offset % HOST_PAGE_BYTES &&
         tile_to_host_long_only(a_tile, a_tile_address, a_host_offset, a_bytes) &&
         tile_to_host_long_only(b_tile, b_tile_address, b_host_offset, b_bytes);
}

// The number of packets that plan_host_to_tile cuts a transfer of `bytes` bytes at `host_offset`
// into when it accepts the transfer (the count does not depend on the tile or the tile address),
// in constant time; for a transfer it refuses, a number of no meaning.
[[nodiscard]] inline std::uint64_t host_to_tile_packet_count(std::uint32_t host_offset,
                                                             std::uint32_t bytes) {
  if (bytes != 0 && (host_offset | bytes) % LONG_PACKET_UNIT_BYTES == 0) [[likely]] {
    return shape_detail::long_only_shape<HOST_TO_TILE_LONG_MAX_BYTES>(0, host_offset, bytes)
        .packet_count;
  }
  return shape_detail::general_host_to_tile_packet_count(host_offset, bytes);
}

// The number of packets that plan_tile_to_host plans for the transfer, or the error it gives, in
// constant time.
[[nodiscard]] inline std::expected<std::uint64_t, ExchangeError> count_tile_to_host_packets(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  const auto shape = tile_to_host_shape(physical_tile, tile_address, host_offset, bytes);
  if (!shape) {
    return std::unexpected(shape.error());
  }
  return shape->packet_count;
}

}  // namespace vorelk_exchange
