#pragma once

// Where a host-to-tile packet may start: its header names the packet's first tile address as an
// offset into the tile's host-read window, so every packet must start inside that window, while
// its data may run past the window's end. The transfer shapes and the host layout decide this
// through the one predicate here.

#include <cstdint>

namespace vorelk_exchange {

// Whether every packet of a host-to-tile transfer starts inside the window of tile addresses
// [window_base, window_end), given the tile addresses where its first and its last packet
// start. Packets start in ascending order, so the window holds them all when it holds these
// two. The host-read window is [EXCHANGE_ADDRESS_BASE, EXCHANGE_ADDRESS_END).
[[nodiscard]] constexpr bool packets_start_in_window(std::uint32_t first_packet_address,
                                                     std::uint32_t last_packet_address,
                                                     std::uint32_t window_base,
                                                     std::uint32_t window_end) {
  return first_packet_address >= window_base && last_packet_address < window_end;
}

}  // namespace vorelk_exchange
