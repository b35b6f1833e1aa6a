#include "host_packet.hpp"

#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
namespace {

// A tile that a host-to-tile or zero-byte read header can name unambiguously.
std::expected<void, ExchangeError> validate_host_read_tile(std::uint16_t physical_tile) {
  VORELK_CHECK(validate_host_tile(physical_tile));
  if (physical_tile > MAX_HOST_READ_TILE) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return {};
}

// The exchange address of a tile address in the host-read window. Only the packet's first
// address is checked.
std::expected<std::uint32_t, ExchangeError> exchange_address(std::uint32_t tile_address) {
  if (!starts_in_window(tile_address) || !on_window_grid(tile_address)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return proven_exchange_address(tile_address);
}

}  // namespace

std::expected<void, ExchangeError> validate_host_tile(std::uint16_t physical_tile) {
  if (physical_tile > MAX_HOST_TILE) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return {};
}

std::expected<std::uint32_t, ExchangeError> host_tile_mux(std::uint16_t physical_tile) {
  VORELK_CHECK(validate_host_tile(physical_tile));
  return HOST_TILE_MUX_BASE + (std::uint32_t{physical_tile} & HOST_TILE_MUX_TILE_MASK);
}

std::expected<HostPacketSize, ExchangeError> host_packet_size(std::uint32_t host_offset,
                                                              std::uint32_t bytes) {
  // Short is tried first, while proven_packet_size chooses by the Long minimum alone. The two
  // agree only as long as no count accepted here reaches LONG_PACKET_MIN_BYTES; keep that true
  // when changing the limits.
  if (bytes >= SHORT_PACKET_MIN_BYTES && bytes <= SHORT_PACKET_MAX_BYTES &&
      host_offset % SHORT_PACKET_UNIT_BYTES == 0 && bytes % SHORT_PACKET_UNIT_BYTES == 0) {
    return HostPacketSize::Short;
  }
  // Both the offset and the count must lie on the Long grid. Nothing is rounded or split here, so
  // a caller with a larger or unaligned transfer has to cut it first.
  if (bytes >= LONG_PACKET_MIN_BYTES && bytes <= LONG_PACKET_MAX_BYTES &&
      host_offset % LONG_PACKET_UNIT_BYTES == 0 && bytes % LONG_PACKET_UNIT_BYTES == 0) {
    return HostPacketSize::Long;
  }
  return std::unexpected(ExchangeError::host_packet());
}

std::expected<std::uint32_t, ExchangeError> host_address_length(std::uint32_t host_offset,
                                                                std::uint32_t bytes,
                                                                HostPacketSize size) {
  const std::uint64_t encoded = address_length_bits(host_offset, bytes, size);
  // Compared while still 64 bits wide: an offset too large for its field shows up above the limit,
  // whereas narrowing first could lose those bits and yield a different, valid-looking offset.
  if (encoded > HOST_ADDRESS_LENGTH_MAX) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return static_cast<std::uint32_t>(encoded);
}

// A read of `bytes` bytes of host memory at `host_offset`, delivered to `tile_address`.
std::expected<HostPacketHeader, ExchangeError> host_to_tile_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t tile_address,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes) {
  VORELK_CHECK(validate_host_read_tile(physical_tile));
  VORELK_CHECK(exchange_address(tile_address));
  VORELK_TRY(const HostPacketSize size, host_packet_size(host_offset, bytes));
  VORELK_CHECK(host_address_length(host_offset, bytes, size));
  return proven_host_to_tile_header(physical_tile, tile_address, host_offset, bytes);
}

// Names the host range that receives `bytes` bytes from the tile; the tile address plays no
// part in it.
std::expected<HostPacketHeader, ExchangeError> tile_to_host_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes) {
  VORELK_CHECK(validate_host_tile(physical_tile));
  VORELK_TRY(const HostPacketSize size, host_packet_size(host_offset, bytes));
  VORELK_CHECK(host_address_length(host_offset, bytes, size));
  return proven_tile_to_host_header(physical_tile, host_offset, bytes);
}

// A Short host read of no data (host offset 0, length 0); it closes a tile-to-host transfer.
std::expected<HostPacketHeader, ExchangeError> zero_byte_read_packet(
    std::uint16_t physical_tile, std::uint32_t dummy_tile_address) {
  VORELK_CHECK(validate_host_read_tile(physical_tile));
  VORELK_TRY(const std::uint32_t address, exchange_address(dummy_tile_address));
  return HostPacketHeader{HOST_READ_SHORT_OPCODE | host_route_word0(physical_tile) | address,
                          host_route_word1(physical_tile)};
}

}  // namespace vorelk_exchange
