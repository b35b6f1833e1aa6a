#include "program_checks.hpp"

#include <limits>

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "program_words.hpp"
#include "propagate.hpp"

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
  EXCHANGE_TRY(const TransferShape shape,
               tile_to_host_shape(physical_tile, tile_address, host_offset, bytes));
  if (part == TileToHostPart::Complete) {
    EXCHANGE_CHECK(xreq_address_after(packet_address, shape.packet_count));
  } else {
    if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
      return std::unexpected(ExchangeError::host_packet());
    }
    // The close pair is the highest pair the source part sends.
    EXCHANGE_CHECK(check_send_reach(pair_base_word(packet_address, shape.packet_count)));
  }
  EXCHANGE_CHECK(check_send_reach(shape.last_tile_address / BYTES_PER_WORD));
  EXCHANGE_CHECK(zero_byte_read_packet(physical_tile, dummy_tile_address));
  return shape;
}

// Planning fails, or plans more than one packet, exactly when the cut's first packet is not the
// whole transfer or that packet fails: its header or an advance past 32 bits. All of it, and a
// misaligned packet address, is HostPacket.
std::expected<HostTransferChunk, ExchangeError> single_host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  if (bytes == 0 || bytes % SHORT_PACKET_UNIT_BYTES != 0 ||
      tile_address % EXCHANGE_ADDRESS_UNIT_BYTES != 0 ||
      host_offset % SHORT_PACKET_UNIT_BYTES != 0 ||
      next_packet_bytes(host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES) != bytes) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_TRY(const HostPacketHeader header,
               host_to_tile_packet(physical_tile, tile_address, host_offset, bytes));
  if (std::uint64_t{tile_address} + bytes > U32_MAX ||
      std::uint64_t{host_offset} + bytes > U32_MAX ||
      packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return HostTransferChunk{tile_address, host_offset, bytes, header};
}

}  // namespace vorelk_exchange
