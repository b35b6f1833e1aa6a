#include <vector>

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "program_checks.hpp"
#include "program_templates.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {

namespace {

// What both programs run on the receiving tile start from: the transfer's one packet, and the
// mux value that turns the tile's exchange towards the host.
struct ReceivingTile {
  HostTransferChunk chunk;
  std::uint32_t mux;
};

std::expected<ReceivingTile, ExchangeError> receiving_tile(std::uint16_t physical_tile,
                                                           std::uint32_t tile_address,
                                                           std::uint32_t host_offset,
                                                           std::uint32_t bytes,
                                                           std::uint32_t packet_address) {
  VORELK_TRY(
      const HostTransferChunk chunk,
      single_host_to_tile_packet(physical_tile, tile_address, host_offset, bytes, packet_address));
  VORELK_TRY(const std::uint32_t mux, host_tile_mux(physical_tile));
  return ReceivingTile{.chunk = chunk, .mux = mux};
}

}  // namespace

// The whole transfer from the receiving tile: load the tile's mux value, send the control pair
// 1, 0 and then the request header, load the closing mux value and end.
std::expected<void, ExchangeError> assemble_host_to_tile_program_into(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, TileToHostProgram& program) {
  VORELK_TRY(const ReceivingTile receiving,
             receiving_tile(physical_tile, tile_address, host_offset, bytes, packet_address));
  VORELK_TRY(const HostReadSends sends, host_read_sends(packet_address));

  assign_words(program.instructions,
               host_to_tile_instructions(receiving.mux, chunk_words(receiving.chunk), sends));
  assign_words(program.packet_words, host_read_packet_words(receiving.chunk.header));
  return {};
}

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  TileToHostProgram program;
  VORELK_CHECK(assemble_host_to_tile_program_into(physical_tile, tile_address, host_offset, bytes,
                                                  packet_address, program));
  return program;
}

// The coordinating half: from the fixed coordinator mux, send only the control pair 1, 0.
std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_coordinator_program(
    std::uint32_t packet_address) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_TRY(const std::uint32_t control_send,
             encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, 0)));

  return TileToHostProgram{
      .instructions = to_vector(coordinator_instructions(control_send)),
      .packet_words = to_vector(HOST_READ_CONTROL_WORDS),
  };
}

// The receiving tile's half: open with sans(1), then send only the request header, which sits
// at the packet address itself.
std::expected<void, ExchangeError> assemble_host_to_tile_receiver_program_into(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, TileToHostProgram& program) {
  VORELK_TRY(const ReceivingTile receiving,
             receiving_tile(physical_tile, tile_address, host_offset, bytes, packet_address));
  VORELK_TRY(const std::uint32_t header_send,
             encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, 0)));

  assign_words(program.instructions,
               receiver_instructions(receiving.mux, chunk_words(receiving.chunk), header_send));
  assign_words(program.packet_words, header_pair(receiving.chunk.header));
  return {};
}

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_receiver_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  TileToHostProgram program;
  VORELK_CHECK(assemble_host_to_tile_receiver_program_into(physical_tile, tile_address, host_offset,
                                                           bytes, packet_address, program));
  return program;
}

}  // namespace vorelk_exchange
