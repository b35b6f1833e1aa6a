#include "program_templates.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
// Reads the host command word into tile 0 at `destination_address`: send the control pair
// 1, 0 and a 4-byte request header, load the closing mux value, delay, then send the word
// found at `destination_address`.
std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_TRY(
      const HostPacketHeader request,
      host_to_tile_packet(COMMAND_READ_TILE, destination_address, host_offset, COMMAND_WORD_BYTES));
  VORELK_TRY(const HostReadSends sends, host_read_sends(packet_address));
  VORELK_TRY(const std::uint32_t command_send,
             encode_host_send(COMMAND_WORD_COUNT_MINUS_ONE, destination_address / BYTES_PER_WORD));

  return TileToHostProgram{
      .instructions = to_vector(command_read_instructions(sends, command_send)),
      .packet_words = to_vector(host_read_packet_words(request)),
  };
}

}  // namespace vorelk_exchange
