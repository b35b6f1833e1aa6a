#pragma once

// Pieces of the host packet header encoding that only this module uses. The header's fields
// live in vorelk/exchange/format.hpp.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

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
  return (std::uint64_t{host_offset >> shift} << HOST_OFFSET_UNITS.low_bit) | length;
}

// The tile's routing bits of word0 (the tile field) and of word1 (its bit 0 again, as parity).
[[nodiscard]] constexpr std::uint32_t host_route_word0(std::uint16_t physical_tile) {
  return ROUTE_TILE.place(physical_tile);
}
[[nodiscard]] constexpr std::uint32_t host_route_word1(std::uint16_t physical_tile) {
  return ROUTE_PARITY.place(std::uint32_t{physical_tile} & 1);
}

// The exchange address of a tile address in the host-read window on its 32-byte grid.
[[nodiscard]] constexpr std::uint32_t proven_exchange_address(std::uint32_t tile_address) {
  return (tile_address - EXCHANGE_ADDRESS_BASE) / EXCHANGE_ADDRESS_UNIT_BYTES;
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
  return {opcode | host_route_word0(physical_tile) | proven_exchange_address(tile_address),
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
