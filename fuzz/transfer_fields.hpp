#pragma once

// The fields of one host transfer read from a fuzz input, biased towards the edges of planning
// and assembling: the host-read window, the reach of a send, the host page, the reach of a Short
// packet's host offset and the 32-bit limit.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "byte_reader.hpp"

namespace fuzz_support {

// Byte counts stay below this, so that each input plans and assembles quickly.
inline constexpr std::uint32_t TRANSFER_BYTES_LIMIT = 1u << 20;

struct TransferFields {
  std::uint16_t tile = 0;
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;
};

// Most arbitrary values are refused at once for their alignment. Two bits of `shaping` per
// field decide whether it is brought onto the grid a transfer needs (or into the range where it
// can succeed): unless both are set, so that inputs reach deep into planning more often than
// they are refused early, and an input that has run out of bytes is shaped in every field.
// `to_tile` transfers need 32-byte tile addresses inside the host-read window.
inline void shape_transfer(std::uint16_t shaping, bool to_tile, TransferFields& t) {
  const auto shaped = [shaping](int field) { return ((shaping >> (2 * field)) & 3) != 3; };
  if (shaped(0)) {
    t.bytes = std::max<std::uint32_t>(t.bytes / 4 * 4, 4);
  }
  if (shaped(1)) {
    t.host_offset = t.host_offset / 4 * 4;
  }
  if (shaped(2)) {
    const std::uint32_t unit = to_tile ? 32 : 4;
    t.tile_address = t.tile_address / unit * unit;
  }
  if (shaped(3) && to_tile) {
    // Into the host-read window, with a transfer no longer than the window.
    t.tile_address = 0x50000 + t.tile_address % 0x4000;
    t.bytes = std::max<std::uint32_t>(t.bytes % 0x4000, 4);
  }
  if (shaped(4)) {
    t.tile %= 0x800;
  }
}

inline TransferFields read_transfer_fields(ByteReader& in, bool to_tile) {
  constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  TransferFields t;
  t.tile = in.pick<std::uint16_t>({0, 1, 2, 0x7FF, 0x800, 0xFFF, 0x1000});
  t.tile_address = in.pick<std::uint32_t>(
      {0, 0x50000, 0x53F00, 0x54000, 0xFFF00, 0x100000, U32_MAX - 0xFFF, U32_MAX - 3});
  t.host_offset = in.pick<std::uint32_t>(
      {0, 4096 - 64, 4096 - 4, 0x1FFFF000, 0x20000000, 0xFFFFF000, U32_MAX - 0xFFF});
  t.bytes = in.pick<std::uint32_t>({4, 60, 64, 256, 1024, 4096, 0x10000}) % TRANSFER_BYTES_LIMIT;
  shape_transfer(in.u16(), to_tile, t);
  return t;
}

}  // namespace fuzz_support
