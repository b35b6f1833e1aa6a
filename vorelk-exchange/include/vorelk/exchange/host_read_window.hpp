#pragma once

// Where a host-to-tile packet may start: its header names the packet's first tile address as an
// offset into the tile's host-read window, so every packet must start inside that window, while
// its data may run past the window's end. The encoder, the transfer shapes, the host layout and
// the refusal reasons decide this through the predicates here.

#include <cstdint>

#include "vorelk/exchange/format.hpp"

namespace vorelk_exchange {

// Whether a packet that starts at `tile_address` starts inside the host-read window
// [EXCHANGE_ADDRESS_BASE, EXCHANGE_ADDRESS_END), and whether it starts on the window's 32-byte
// grid, which its header's exchange address counts in.
[[nodiscard]] constexpr bool starts_in_window(std::uint32_t tile_address) {
  return tile_address >= EXCHANGE_ADDRESS_BASE && tile_address < EXCHANGE_ADDRESS_END;
}
[[nodiscard]] constexpr bool on_window_grid(std::uint32_t tile_address) {
  return tile_address % EXCHANGE_ADDRESS_UNIT_BYTES == 0;
}

// Whether every packet of a host-to-tile transfer starts inside the host-read window
// [EXCHANGE_ADDRESS_BASE, EXCHANGE_ADDRESS_END), given the tile addresses where its first and
// its last packet start. Packets start in ascending order, so the window holds them all when it
// holds these two.
[[nodiscard]] constexpr bool packets_start_in_window(std::uint32_t first_packet_address,
                                                     std::uint32_t last_packet_address) {
  return first_packet_address >= EXCHANGE_ADDRESS_BASE &&
         last_packet_address < EXCHANGE_ADDRESS_END;  // both in: starts_in_window of each
}

}  // namespace vorelk_exchange
