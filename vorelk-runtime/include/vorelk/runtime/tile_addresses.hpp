#pragma once

// The tile addresses a host transfer's program is placed at: where its packet words lie, where
// the command word of a command read arrives, and which address the zero-byte read that closes
// a to-host program names. All three lie in the host-read window of the tile's memory.

#include <cstdint>

namespace vorelk_runtime {

// Byte address in the memory of physical tile 0 that receives the 4-byte host command word.
inline constexpr std::uint32_t HOST_COMMAND_ADDRESS = 0x50000;
// Where the layout's programs place their packet words (a multiple of 8).
inline constexpr std::uint32_t HOST_PACKET_ADDRESS = 0x50160;
// The address named by the zero-byte read that closes a to-host program.
inline constexpr std::uint32_t HOST_ZERO_READ_ADDRESS = 0x50020;

// The three addresses by name, so that no caller can swap two of them unnoticed.
struct HostTileAddresses {
  std::uint32_t packet_address = HOST_PACKET_ADDRESS;
  std::uint32_t command_address = HOST_COMMAND_ADDRESS;
  std::uint32_t zero_read_address = HOST_ZERO_READ_ADDRESS;

  friend bool operator==(const HostTileAddresses&, const HostTileAddresses&) = default;
};

// The addresses at which the layout proves every program assembles.
inline constexpr HostTileAddresses FIXED_HOST_TILE_ADDRESSES{};

}  // namespace vorelk_runtime
