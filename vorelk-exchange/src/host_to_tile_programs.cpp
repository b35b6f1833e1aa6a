#include <vector>

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "program_checks.hpp"
#include "program_words.hpp"
#include "propagate.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

// The whole transfer from the receiving tile: load the tile's mux value, send the control pair
// 1, 0 and then the request header, load the closing mux value and end.
std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  // Read where it stands: copied out of its std::expected, the chunk would be stored in pieces
  // and loaded whole, which stalls the load.
  const auto chunk =
      single_host_to_tile_packet(physical_tile, tile_address, host_offset, bytes, packet_address);
  if (!chunk) {
    return std::unexpected(chunk.error());
  }
  EXCHANGE_TRY(const std::uint32_t mux, host_tile_mux(physical_tile));
  EXCHANGE_TRY(const HostReadSends sends, host_read_sends(packet_address));

  return TileToHostProgram{
      .instructions =
          {
              setzi_m(M8_REGISTER, mux),
              put_special_from_m8(MUX_SPECIAL_REGISTER),
              COORDINATOR_FIXED_WORD,
              setzi_m(M8_REGISTER, chunk_words(*chunk)),
              put_special_from_m8(LENGTH_SPECIAL_REGISTER),
              sends.control,
              sends.request,
              AFTER_SENDS_FIXED_WORD,
              setzi_m(M8_REGISTER, CLOSING_MUX),
              put_special_from_m8(MUX_SPECIAL_REGISTER),
              PROGRAM_END_WORD,
          },
      .packet_words = {HOST_READ_CONTROL_WORDS[0], HOST_READ_CONTROL_WORDS[1], 0, 0,
                       chunk->header.word0, chunk->header.word1},
  };
}

// The coordinating half: from the fixed coordinator mux, send only the control pair 1, 0.
std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_coordinator_program(
    std::uint32_t packet_address) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_TRY(const std::uint32_t control_send,
               encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, 0)));

  return TileToHostProgram{
      .instructions =
          {
              setzi_m(M8_REGISTER, COORDINATOR_MUX),
              put_special_from_m8(MUX_SPECIAL_REGISTER),
              COORDINATOR_FIXED_WORD,
              control_send,
              PROGRAM_END_WORD,
          },
      .packet_words = {HOST_READ_CONTROL_WORDS.begin(), HOST_READ_CONTROL_WORDS.end()},
  };
}

// The receiving tile's half: open with sans(1), then send only the request header, which sits
// at the packet address itself.
std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_receiver_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  // Read where it stands: copied out of its std::expected, the chunk would be stored in pieces
  // and loaded whole, which stalls the load.
  const auto chunk =
      single_host_to_tile_packet(physical_tile, tile_address, host_offset, bytes, packet_address);
  if (!chunk) {
    return std::unexpected(chunk.error());
  }
  EXCHANGE_TRY(const std::uint32_t mux, host_tile_mux(physical_tile));
  EXCHANGE_TRY(const std::uint32_t header_send,
               encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, 0)));

  return TileToHostProgram{
      .instructions =
          {
              sans(OPENING_SANS_SELECTOR),
              SOURCE_FIXED_WORD,
              setzi_m(M8_REGISTER, mux),
              put_special_from_m8(MUX_SPECIAL_REGISTER),
              setzi_m(M8_REGISTER, chunk_words(*chunk)),
              put_special_from_m8(LENGTH_SPECIAL_REGISTER),
              header_send,
              AFTER_SENDS_FIXED_WORD,
              setzi_m(M8_REGISTER, CLOSING_MUX),
              put_special_from_m8(MUX_SPECIAL_REGISTER),
              PROGRAM_END_WORD,
          },
      .packet_words = {chunk->header.word0, chunk->header.word1},
  };
}

}  // namespace vorelk_exchange
