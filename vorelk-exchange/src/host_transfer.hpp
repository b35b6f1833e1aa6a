#pragma once

// The packet cut shared by both transfer directions, and the packet words of a tile-to-host
// transfer.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "host_packet.hpp"
#include "propagate.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

inline constexpr std::uint32_t BYTES_PER_WORD = 4;

// The words that end the packet words of a tile-to-host transfer; the coordinator sends them.
inline constexpr std::array<std::uint32_t, 2> XREQ_WORDS = {2, 0};

// Largest Long packet of each direction.
inline constexpr std::uint32_t HOST_TO_TILE_LONG_MAX_BYTES = 1024;
inline constexpr std::uint32_t TILE_TO_HOST_LONG_MAX_BYTES = 256;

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
  const std::uint32_t page_bytes = HOST_PAGE_BYTES - host_offset % HOST_PAGE_BYTES;
  const std::uint32_t available = std::min(remaining, page_bytes);
  if (host_offset % LONG_PACKET_UNIT_BYTES == 0 && available >= LONG_PACKET_MIN_BYTES) {
    return std::min(available, long_max_bytes) / LONG_PACKET_UNIT_BYTES * LONG_PACKET_UNIT_BYTES;
  }
  return available <= SHORT_PACKET_MAX_BYTES ? available : SHORT_STEP_BYTES;
}

}  // namespace vorelk_exchange
