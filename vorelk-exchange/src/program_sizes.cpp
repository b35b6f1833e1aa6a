#include <cstdint>
#include <limits>

#include "host_packet.hpp"
#include "host_transfer.hpp"
#include "instruction_words.hpp"
#include "program_words.hpp"
#include "propagate.hpp"
#include "transfer_shape.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

// Word counts of the fixed program templates.
constexpr ProgramSize HOST_TO_TILE_PROGRAM_SIZE{11, 6};
constexpr ProgramSize COMMAND_READ_PROGRAM_SIZE{14, 6};
// Tile-to-host: coordinator part, source prologue and epilogue; per packet a header send and
// its data sends; per packet a header pair, then the close pair and the xreq pair.
constexpr std::uint64_t TILE_TO_HOST_FIXED_INSTRUCTIONS = 5 + 6 + 6;
constexpr std::uint64_t TILE_TO_HOST_FIXED_PACKET_WORDS = 4;

// A planned tile-to-host packet fits one data send, so every packet costs exactly two sends.
static_assert(TILE_TO_HOST_LONG_MAX_BYTES / BYTES_PER_WORD <= MAX_SEND_WORDS);

// The two sends of a host read: the control pair at the packet address, the request header
// 16 bytes above it.
std::expected<void, ExchangeError> check_host_read_sends(std::uint32_t packet_address) {
  EXCHANGE_CHECK(encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, 0)));
  EXCHANGE_CHECK(
      encode_host_send(PAIR_COUNT_MINUS_ONE,
                       (std::uint64_t{packet_address} + HOST_READ_HEADER_OFFSET) / BYTES_PER_WORD));
  return {};
}

}  // namespace

// The planner's tests, then the single-packet test: every failure among them is HostPacket,
// so the transfer need only be one packet by the cut rule, with a valid header and no advance
// past 32 bits. Then the packet address, the mux and the two sends, as the assembler meets them.
std::expected<ProgramSize, ExchangeError> measure_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  if (bytes == 0 || bytes % SHORT_PACKET_UNIT_BYTES != 0 ||
      tile_address % EXCHANGE_ADDRESS_UNIT_BYTES != 0 ||
      host_offset % SHORT_PACKET_UNIT_BYTES != 0 ||
      next_packet_bytes(host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES) != bytes ||
      std::uint64_t{tile_address} + bytes > U32_MAX ||
      std::uint64_t{host_offset} + bytes > U32_MAX) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_CHECK(host_to_tile_packet(physical_tile, tile_address, host_offset, bytes));
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_CHECK(host_tile_mux(physical_tile));
  EXCHANGE_CHECK(check_host_read_sends(packet_address));
  return HOST_TO_TILE_PROGRAM_SIZE;
}

// The plan's shape, the xreq address (which also bounds every header and close send below the
// reach of a send), the data send of the last packet (the highest data address), then the
// close header.
std::expected<ProgramSize, ExchangeError> measure_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  EXCHANGE_TRY(const TransferShape shape,
               tile_to_host_shape(physical_tile, tile_address, host_offset, bytes));
  EXCHANGE_CHECK(xreq_address_after(packet_address, shape.packet_count));
  EXCHANGE_CHECK(encode_host_send(0, shape.last_tile_address / BYTES_PER_WORD));
  EXCHANGE_CHECK(zero_byte_read_packet(physical_tile, dummy_tile_address));
  // The xreq address bounds the packet count far below 2^32.
  return ProgramSize{TILE_TO_HOST_FIXED_INSTRUCTIONS + 2 * shape.packet_count,
                     TILE_TO_HOST_FIXED_PACKET_WORDS + 2 * shape.packet_count};
}

std::expected<ProgramSize, ExchangeError> measure_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_CHECK(
      host_to_tile_packet(COMMAND_READ_TILE, destination_address, host_offset, COMMAND_WORD_BYTES));
  EXCHANGE_CHECK(check_host_read_sends(packet_address));
  // The command word send reads the destination, which the header has placed in the host-read
  // window, far below the reach of a send.
  return COMMAND_READ_PROGRAM_SIZE;
}

}  // namespace vorelk_exchange
