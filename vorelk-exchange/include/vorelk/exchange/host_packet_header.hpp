#pragma once

// The two-word header that leads every packet between a tile and the host, and its size class.

#include <cstdint>

namespace vorelk_exchange {

// Short packets move 4 to 60 bytes in 4-byte units, Long packets 64 to 1024 bytes in 64-byte
// units.
enum class HostPacketSize : std::uint8_t { Short = 0, Long = 1 };

struct HostPacketHeader {
  std::uint32_t word0;  // routing word
  std::uint32_t word1;  // tile parity, host offset in units, length in units

  friend bool operator==(const HostPacketHeader&, const HostPacketHeader&) = default;
};

}  // namespace vorelk_exchange
