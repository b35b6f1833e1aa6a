#pragma once

// A plain statement of the packet cut, for the planners to be compared with: packet by packet,
// each with the encoder's header, advancing both addresses with a check against 2^32 after
// every packet (the last one included), and the first failure refusing the whole transfer.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <vector>

#include "vorelk/exchange.hpp"

namespace fuzz_support {

// The bytes of the packet at `host_offset` with `remaining` bytes of the transfer left: a Long
// packet of up to `long_max` bytes in 64-byte units where the offset is 64-aligned and 64 bytes
// of the transfer remain in the page; otherwise the rest of the page or transfer when it fits a
// Short packet, else 32 bytes.
inline std::uint32_t reference_packet_bytes(std::uint32_t host_offset, std::uint32_t remaining,
                                            std::uint32_t long_max) {
  const std::uint32_t in_page = std::min(remaining, 4096 - host_offset % 4096);
  if (host_offset % 64 == 0 && in_page >= 64) {
    return std::min(in_page, long_max) / 64 * 64;
  }
  return in_page <= 60 ? in_page : 32;
}

// What plan_host_to_tile (`to_tile`) or plan_tile_to_host must give.
inline std::expected<std::vector<vorelk_exchange::HostTransferChunk>,
                     vorelk_exchange::ExchangeError>
reference_plan(bool to_tile, std::uint16_t tile, std::uint32_t tile_address,
               std::uint32_t host_offset, std::uint32_t bytes) {
  namespace ex = vorelk_exchange;
  const auto refused = std::unexpected(ex::ExchangeError::host_packet());
  if (bytes == 0 || bytes % 4 != 0 || host_offset % 4 != 0 ||
      tile_address % (to_tile ? 32 : 4) != 0) {
    return refused;
  }
  std::vector<ex::HostTransferChunk> plan;
  std::uint64_t tile_at = tile_address;
  std::uint64_t host_at = host_offset;
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const auto tile32 = static_cast<std::uint32_t>(tile_at);
    const auto host32 = static_cast<std::uint32_t>(host_at);
    const std::uint32_t count = reference_packet_bytes(host32, remaining, to_tile ? 1024 : 256);
    const auto header = to_tile ? ex::host_to_tile_packet(tile, tile32, host32, count)
                                : ex::tile_to_host_packet(tile, host32, count);
    if (!header) {
      return refused;
    }
    plan.push_back({tile32, host32, count, *header});
    tile_at += count;
    host_at += count;
    if (tile_at > UINT32_MAX || host_at > UINT32_MAX) {
      return refused;
    }
    remaining -= count;
  }
  return plan;
}

}  // namespace fuzz_support
