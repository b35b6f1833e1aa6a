#pragma once

// Pieces of the host packet header encoding that only this module uses.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

// Mux value of the host link that serves a tile: the tile with bit 1 cleared.
inline constexpr std::uint32_t HOST_TILE_MUX_TILE_MASK = 0xFFFD;

// word0 of a host-to-tile or zero-byte read header:
//   31..30  29    28  27  26..15          14..10  9   8..0
//   11    | Long | 0 | 1 | physical tile | 0     | 1 | exchange address
// word0 of a tile-to-host header:
//   31  30  29     28..27  26..15          14..0
//   1 | 0 | Long | 00    | physical tile | 0
inline constexpr std::uint32_t HOST_PACKET_LONG_BIT = 0x20000000;  // bit 29
inline constexpr std::uint32_t HOST_READ_SHORT_OPCODE = 0xCC000200;
inline constexpr std::uint32_t HOST_READ_LONG_OPCODE =
    HOST_READ_SHORT_OPCODE | HOST_PACKET_LONG_BIT;
inline constexpr std::uint32_t HOST_WRITE_SHORT_OPCODE = 0x80000000;
inline constexpr std::uint32_t HOST_WRITE_LONG_OPCODE =
    HOST_WRITE_SHORT_OPCODE | HOST_PACKET_LONG_BIT;
inline constexpr std::uint32_t ROUTE_TILE_HIGH_SHIFT = 16;     // bits 26..16: tile without bit 0
inline constexpr std::uint32_t ROUTE_TILE_LOW_SHIFT = 15;      // bit 15: tile bit 0
inline constexpr std::uint32_t EXCHANGE_ADDRESS_MASK = 0x1FF;  // bits 8..0
static_assert((EXCHANGE_ADDRESS_END - EXCHANGE_ADDRESS_BASE) / EXCHANGE_ADDRESS_UNIT_BYTES ==
              EXCHANGE_ADDRESS_MASK + 1);
// The bits of word0 that every header of the kind has at the value of its Short opcode:
// everything but the size bit, the tile and (host read) the exchange address.
inline constexpr std::uint32_t HOST_READ_FIXED_MASK =
    ~(HOST_PACKET_LONG_BIT | (std::uint32_t{MAX_HOST_READ_TILE} << ROUTE_TILE_LOW_SHIFT) |
      EXCHANGE_ADDRESS_MASK);
inline constexpr std::uint32_t HOST_WRITE_FIXED_MASK =
    ~(HOST_PACKET_LONG_BIT | (std::uint32_t{MAX_HOST_TILE} << ROUTE_TILE_LOW_SHIFT));

// word1 of every header:
//   31           30..4                 3..0
//   tile bit 0 | host offset in units | length in units (Long: 16 units written as 0)
inline constexpr std::uint32_t ROUTE_PARITY_SHIFT = 31;               // bit 31
inline constexpr std::uint32_t HOST_OFFSET_UNITS_SHIFT = 4;           // bits 30..4
inline constexpr std::uint32_t HOST_OFFSET_UNITS_MASK = 0x7FFFFFF;    // 27-bit field
inline constexpr std::uint32_t HOST_LENGTH_UNITS_MASK = 0xF;          // bits 3..0
inline constexpr std::uint64_t HOST_ADDRESS_LENGTH_MAX = 0x7FFFFFFF;  // bits 30..0
inline constexpr std::uint32_t SHORT_UNIT_SHIFT = 2;                  // 4-byte units
inline constexpr std::uint32_t LONG_UNIT_SHIFT = 6;                   // 64-byte units
static_assert(((std::uint64_t{HOST_OFFSET_UNITS_MASK} << HOST_OFFSET_UNITS_SHIFT) |
               HOST_LENGTH_UNITS_MASK) == HOST_ADDRESS_LENGTH_MAX);
// The first host offset that the Short packets' offset field cannot name.
static_assert(SHORT_HOST_OFFSET_END == ((HOST_ADDRESS_LENGTH_MAX >> HOST_OFFSET_UNITS_SHIFT) + 1)
                                           << SHORT_UNIT_SHIFT);

// ---- Header words of fields already checked ---------------------------------------------
// The checked encoders below validate their fields and then compose the words here; a caller
// that has proven a packet encodable (a planned packet) composes them directly.

// The size class of a packet that host_packet_size has accepted, or would accept.
[[nodiscard]] constexpr HostPacketSize proven_packet_size(std::uint32_t bytes) {
  return bytes >= LONG_PACKET_MIN_BYTES ? HostPacketSize::Long : HostPacketSize::Short;
}

// Bits 30..0 of word1, in 64 bits so that an offset beyond the field shows above bit 30.
[[nodiscard]] constexpr std::uint64_t address_length_bits(std::uint32_t host_offset,
                                                          std::uint32_t bytes,
                                                          HostPacketSize size) {
  const std::uint32_t shift = size == HostPacketSize::Long ? LONG_UNIT_SHIFT : SHORT_UNIT_SHIFT;
  // The 4-bit length field writes a full Long packet (16 units) as 0; otherwise the length is
  // ORed in unmasked, host_packet_size having bounded it to 4 bits.
  const std::uint32_t length =
      size == HostPacketSize::Long && bytes == LONG_PACKET_MAX_BYTES ? 0 : bytes >> shift;
  return (std::uint64_t{host_offset >> shift} << HOST_OFFSET_UNITS_SHIFT) | length;
}

// The tile's routing bits of word0 (bits 26..15) and of word1 (bit 31).
[[nodiscard]] constexpr std::uint32_t host_route_word0(std::uint16_t physical_tile) {
  const std::uint32_t tile = physical_tile;
  return ((tile >> 1) << ROUTE_TILE_HIGH_SHIFT) | ((tile & 1) << ROUTE_TILE_LOW_SHIFT);
}
[[nodiscard]] constexpr std::uint32_t host_route_word1(std::uint16_t physical_tile) {
  return (std::uint32_t{physical_tile} & 1) << ROUTE_PARITY_SHIFT;
}

// A host-to-tile header of a tile below 2048, a tile address in the host-read window on the
// 32-byte grid, and an encodable host offset and count.
[[nodiscard]] constexpr HostPacketHeader proven_host_to_tile_header(std::uint16_t physical_tile,
                                                                    std::uint32_t tile_address,
                                                                    std::uint32_t host_offset,
                                                                    std::uint32_t bytes) {
  const HostPacketSize size = proven_packet_size(bytes);
  const std::uint32_t opcode =
      size == HostPacketSize::Long ? HOST_READ_LONG_OPCODE : HOST_READ_SHORT_OPCODE;
  const std::uint32_t exchange_address =
      (tile_address - EXCHANGE_ADDRESS_BASE) / EXCHANGE_ADDRESS_UNIT_BYTES;
  return {opcode | host_route_word0(physical_tile) | exchange_address,
          host_route_word1(physical_tile) |
              static_cast<std::uint32_t>(address_length_bits(host_offset, bytes, size))};
}

// A tile-to-host header of a tile up to 4095 and an encodable host offset and count.
[[nodiscard]] constexpr HostPacketHeader proven_tile_to_host_header(std::uint16_t physical_tile,
                                                                    std::uint32_t host_offset,
                                                                    std::uint32_t bytes) {
  const HostPacketSize size = proven_packet_size(bytes);
  const std::uint32_t opcode =
      size == HostPacketSize::Long ? HOST_WRITE_LONG_OPCODE : HOST_WRITE_SHORT_OPCODE;
  return {opcode | host_route_word0(physical_tile),
          host_route_word1(physical_tile) |
              static_cast<std::uint32_t>(address_length_bits(host_offset, bytes, size))};
}

// ---- Checked pieces ------------------------------------------------------------------------

// Fails with HostPacket for a tile above MAX_HOST_TILE.
[[nodiscard]] std::expected<void, ExchangeError> validate_host_tile(std::uint16_t physical_tile);

// The mux value loaded into the exchange mux register of a tile that talks to the host.
[[nodiscard]] std::expected<std::uint32_t, ExchangeError> host_tile_mux(
    std::uint16_t physical_tile);

// The size class of a packet of `bytes` bytes at `host_offset`, or HostPacket when neither
// class can carry it.
[[nodiscard]] std::expected<HostPacketSize, ExchangeError> host_packet_size(
    std::uint32_t host_offset, std::uint32_t bytes);

// Bits 30..0 of word1: host offset and length in the units of `size`. `size` must come from
// host_packet_size for the same offset and count.
[[nodiscard]] std::expected<std::uint32_t, ExchangeError> host_address_length(
    std::uint32_t host_offset, std::uint32_t bytes, HostPacketSize size);

}  // namespace vorelk_exchange
