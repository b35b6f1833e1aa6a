#include "program_checks.hpp"

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "program_words.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {

// A planned tile-to-host packet fits one data send, so the data sends read from the first word
// of each packet, and the last packet's is the highest.
static_assert(TILE_TO_HOST_LONG_MAX_BYTES / BYTES_PER_WORD <= MAX_SEND_WORDS);

// In the assembler's order: the plan; the xreq address of the coordinator part (which lies
// above every header and close pair); the packet address's alignment and the pairs' reach for a
// source part alone; the data sends; the close header among the packet words. Every failing
// send gives the same error, so which send fails first does not matter.
std::expected<TransferShape, ExchangeError> check_tile_to_host_program(
    TileToHostPart part, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t packet_address,
    std::uint32_t dummy_tile_address) {
  VORELK_TRY(const TransferShape shape,
             tile_to_host_shape(physical_tile, tile_address, host_offset, bytes));
  if (part == TileToHostPart::Complete) {
    VORELK_CHECK(xreq_address_after(packet_address, shape.packet_count));
  } else {
    if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
      return std::unexpected(ExchangeError::host_packet());
    }
    // The close pair is the highest pair the source part sends.
    VORELK_CHECK(check_send_reach(pair_base_word(packet_address, shape.packet_count)));
  }
  VORELK_CHECK(check_send_reach(shape.last_tile_address / BYTES_PER_WORD));
  VORELK_CHECK(zero_byte_read_packet(physical_tile, dummy_tile_address));
  return shape;
}

// A to-tile program moves one planned packet: the plan's shape must accept the transfer as a
// single packet, and the packet address must lie on the pair grid. Every failure is HostPacket.
std::expected<HostTransferChunk, ExchangeError> single_host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  // Planning fails only with HostPacket.
  if (!is_single_host_to_tile_packet(physical_tile, tile_address, host_offset, bytes,
                                     packet_address)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return HostTransferChunk{
      tile_address, host_offset, bytes,
      proven_host_to_tile_header(physical_tile, tile_address, host_offset, bytes)};
}

}  // namespace vorelk_exchange
