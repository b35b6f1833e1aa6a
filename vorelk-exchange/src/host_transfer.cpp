#include <utility>

#include "host_packet.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
namespace {

// Cuts a transfer that its shape has proven plannable and hands each chunk, with its header, to
// `sink`: no header and no advance needs checking again.
template <typename Sink>
void cut_proven_host_to_tile(std::uint16_t physical_tile, std::uint32_t tile_address,
                             std::uint32_t host_offset, std::uint32_t bytes, Sink&& sink) {
  cut_planned_transfer<HOST_TO_TILE_LONG_MAX_BYTES>(
      tile_address, host_offset, bytes,
      [&sink, physical_tile](std::uint32_t chunk_tile_address, std::uint32_t chunk_host_offset,
                             std::uint32_t chunk_bytes) {
        sink(HostTransferChunk{chunk_tile_address, chunk_host_offset, chunk_bytes,
                               proven_host_to_tile_header(physical_tile, chunk_tile_address,
                                                          chunk_host_offset, chunk_bytes)});
      });
}

}  // namespace

// Host-to-tile packets land in the 32-byte units of the host-read window, so every packet's
// tile address must be 32-aligned and start inside the window.
std::expected<void, ExchangeError> plan_host_to_tile_each(std::uint16_t physical_tile,
                                                          std::uint32_t tile_address,
                                                          std::uint32_t host_offset,
                                                          std::uint32_t bytes, ChunkSink sink) {
  VORELK_CHECK(host_to_tile_shape(physical_tile, tile_address, host_offset, bytes));
  cut_proven_host_to_tile(physical_tile, tile_address, host_offset, bytes, sink);
  return {};
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  VORELK_TRY(const TransferShape shape,
             host_to_tile_shape(physical_tile, tile_address, host_offset, bytes));
  std::vector<HostTransferChunk> plan;
  plan.reserve(shape.packet_count);
  cut_proven_host_to_tile(physical_tile, tile_address, host_offset, bytes,
                          [&plan](const HostTransferChunk& chunk) { plan.push_back(chunk); });
  return plan;
}

// Tile-to-host headers ignore the tile address; the tile only sends whole words.
std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  VORELK_TRY(const TransferShape shape,
             tile_to_host_shape(physical_tile, tile_address, host_offset, bytes));
  std::vector<HostTransferChunk> plan;
  plan.reserve(shape.packet_count);
  cut_planned_transfer<TILE_TO_HOST_LONG_MAX_BYTES>(
      tile_address, host_offset, bytes,
      [&plan, physical_tile](std::uint32_t chunk_tile_address, std::uint32_t chunk_host_offset,
                             std::uint32_t chunk_bytes) {
        plan.push_back(HostTransferChunk{
            chunk_tile_address, chunk_host_offset, chunk_bytes,
            proven_tile_to_host_header(physical_tile, chunk_host_offset, chunk_bytes)});
      });
  return plan;
}

}  // namespace vorelk_exchange
