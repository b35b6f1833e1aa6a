#pragma once

// What planning a transfer gives, found in closed form instead of packet by packet: whether it
// can be planned, how many packets, and where the last one lies. The programs need no more than
// this to know their size and whether their sends can reach every address, and the planners
// need it to reserve their result and cut it without checking each packet again.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

struct TransferShape {
  std::uint64_t packet_count;
  std::uint32_t last_tile_address;  // of the last packet
  std::uint32_t last_bytes;         // of the last packet

  friend bool operator==(const TransferShape&, const TransferShape&) = default;
};

// The shape of plan_host_to_tile(physical_tile, tile_address, host_offset, bytes), or the error
// that planning gives, in constant time.
[[nodiscard]] std::expected<TransferShape, ExchangeError> host_to_tile_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);

// The shape of plan_tile_to_host(physical_tile, tile_address, host_offset, bytes), or the error
// that planning gives, in constant time.
[[nodiscard]] std::expected<TransferShape, ExchangeError> tile_to_host_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);

}  // namespace vorelk_exchange
