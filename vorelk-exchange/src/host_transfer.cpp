#include "host_transfer.hpp"

#include "propagate.hpp"

namespace vorelk_exchange {

// Host-to-tile packets land in the 32-byte units of the host-read window, so the tile address
// must be 32-aligned; host offset and count need the 4-byte Short unit.
std::expected<void, ExchangeError> plan_host_to_tile_each(std::uint16_t physical_tile,
                                                          std::uint32_t tile_address,
                                                          std::uint32_t host_offset,
                                                          std::uint32_t bytes, ChunkSink sink) {
  if (bytes == 0 || bytes % SHORT_PACKET_UNIT_BYTES != 0 ||
      tile_address % EXCHANGE_ADDRESS_UNIT_BYTES != 0 ||
      host_offset % SHORT_PACKET_UNIT_BYTES != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer_each(
      tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
      [physical_tile](std::uint32_t chunk_tile_address, std::uint32_t chunk_host_offset,
                      std::uint32_t chunk_bytes) {
        return host_to_tile_packet(physical_tile, chunk_tile_address, chunk_host_offset,
                                   chunk_bytes);
      },
      sink);
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  std::vector<HostTransferChunk> plan;
  const auto append = [&plan](const HostTransferChunk& chunk) { plan.push_back(chunk); };
  EXCHANGE_CHECK(plan_host_to_tile_each(physical_tile, tile_address, host_offset, bytes, append));
  return plan;
}

// Tile-to-host headers ignore the tile address; the tile only sends whole words.
std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (bytes == 0 || bytes % SHORT_PACKET_UNIT_BYTES != 0 || tile_address % BYTES_PER_WORD != 0 ||
      host_offset % SHORT_PACKET_UNIT_BYTES != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(
      tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
      [physical_tile](std::uint32_t, std::uint32_t chunk_host_offset, std::uint32_t chunk_bytes) {
        return tile_to_host_packet(physical_tile, chunk_host_offset, chunk_bytes);
      });
}

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq) {
  EXCHANGE_TRY(const std::vector<HostTransferChunk> chunks,
               plan_tile_to_host(physical_tile, tile_address, host_offset, bytes));
  EXCHANGE_TRY(const HostPacketHeader close,
               zero_byte_read_packet(physical_tile, dummy_tile_address));

  std::vector<std::uint32_t> words;
  words.reserve(2 * (chunks.size() + 2));
  for (const HostTransferChunk& chunk : chunks) {
    words.push_back(chunk.header.word0);
    words.push_back(chunk.header.word1);
  }
  words.push_back(close.word0);
  words.push_back(close.word1);
  if (include_xreq) {
    words.insert(words.end(), XREQ_WORDS.begin(), XREQ_WORDS.end());
  }
  return words;
}

}  // namespace vorelk_exchange
