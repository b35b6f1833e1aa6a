#include <algorithm>
#include <vector>

#include "host_packet.hpp"
#include "host_transfer.hpp"
#include "instruction_words.hpp"
#include "program_words.hpp"
#include "propagate.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
// The transfer's own tile: open with sans(1), load the tile's mux value, then per chunk send its
// header pair followed by its data in sends of up to 64 words, and finally, after a one-cycle
// delay, the close header; load the closing mux value and end.
std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_source_instructions(
    std::uint16_t physical_tile, std::span<const HostTransferChunk> chunks,
    std::uint32_t packet_address) {
  if (chunks.empty() || packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_TRY(const std::uint32_t mux, host_tile_mux(physical_tile));

  // No reservation up front: chunks handed in directly may ask for more data sends than any
  // tile address can reach, and such a list must end in the send error, not in an allocation.
  std::vector<std::uint32_t> words;
  words.insert(words.end(), {
                                sans(OPENING_SANS_SELECTOR),
                                SOURCE_FIXED_WORD,
                                setzi_m(M8_REGISTER, mux),
                                put_special_from_m8(MUX_SPECIAL_REGISTER),
                                setzi_m(M8_REGISTER, TILE_TO_HOST_LENGTH_SETTING),
                                put_special_from_m8(LENGTH_SPECIAL_REGISTER),
                            });
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const HostTransferChunk& chunk = chunks[i];
    EXCHANGE_TRY(const std::uint32_t header_send,
                 encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, i)));
    words.push_back(header_send);

    const std::uint32_t data_words = chunk_words(chunk);
    const std::uint64_t first_word = chunk.tile_address / BYTES_PER_WORD;
    for (std::uint32_t offset = 0; offset < data_words; offset += MAX_SEND_WORDS) {
      const std::uint32_t send_words = std::min(data_words - offset, MAX_SEND_WORDS);
      EXCHANGE_TRY(const std::uint32_t data_send,
                   encode_host_send(send_words - 1, first_word + offset));
      words.push_back(data_send);
    }
  }
  EXCHANGE_TRY(
      const std::uint32_t close_send,
      encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, chunks.size())));
  words.insert(words.end(), {
                                delay(CLOSE_DELAY_CYCLES),
                                close_send,
                                AFTER_SENDS_FIXED_WORD,
                                setzi_m(M8_REGISTER, CLOSING_MUX),
                                put_special_from_m8(MUX_SPECIAL_REGISTER),
                                PROGRAM_END_WORD,
                            });
  return words;
}

// The coordinating part: from the fixed coordinator mux, send the xreq words 2, 0.
std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_coordinator_instructions(
    std::uint32_t xreq_address) {
  if (xreq_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  EXCHANGE_TRY(const std::uint32_t xreq_send,
               encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(xreq_address, 0)));
  return std::vector<std::uint32_t>{
      setzi_m(M8_REGISTER, COORDINATOR_MUX),
      put_special_from_m8(MUX_SPECIAL_REGISTER),
      COORDINATOR_FIXED_WORD,
      xreq_send,
      PROGRAM_END_WORD,
  };
}

// Coordinator part followed by source part; packet words are the headers, the close header and
// the xreq words.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  EXCHANGE_TRY(const std::vector<HostTransferChunk> chunks,
               plan_tile_to_host(physical_tile, tile_address, host_offset, bytes));
  EXCHANGE_TRY(const std::uint32_t xreq_address, xreq_address_after(packet_address, chunks.size()));
  EXCHANGE_TRY(std::vector<std::uint32_t> instructions,
               tile_to_host_coordinator_instructions(xreq_address));
  EXCHANGE_TRY(const std::vector<std::uint32_t> source,
               tile_to_host_source_instructions(physical_tile, chunks, packet_address));
  EXCHANGE_TRY(std::vector<std::uint32_t> packet_words,
               tile_to_host_packet_words(physical_tile, tile_address, host_offset, bytes,
                                         dummy_tile_address, /*include_xreq=*/true));

  instructions.insert(instructions.end(), source.begin(), source.end());
  return TileToHostProgram{std::move(instructions), std::move(packet_words)};
}

// The source part alone; packet words are the headers and the close header.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  EXCHANGE_TRY(const std::vector<HostTransferChunk> chunks,
               plan_tile_to_host(physical_tile, tile_address, host_offset, bytes));
  EXCHANGE_TRY(std::vector<std::uint32_t> instructions,
               tile_to_host_source_instructions(physical_tile, chunks, packet_address));
  EXCHANGE_TRY(std::vector<std::uint32_t> packet_words,
               tile_to_host_packet_words(physical_tile, tile_address, host_offset, bytes,
                                         dummy_tile_address, /*include_xreq=*/false));
  return TileToHostProgram{std::move(instructions), std::move(packet_words)};
}

// The coordinator part alone, built from the header count without knowledge of the tile: the
// packet words the source supplies are left 0, followed by the xreq words.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_coordinator_program(
    std::uint32_t packet_address, std::uint64_t header_count) {
  EXCHANGE_TRY(const std::uint32_t xreq_address, xreq_address_after(packet_address, header_count));
  EXCHANGE_TRY(std::vector<std::uint32_t> instructions,
               tile_to_host_coordinator_instructions(xreq_address));

  // header_count is bounded by the xreq address check, so this size is small.
  std::vector<std::uint32_t> packet_words(2 * (static_cast<std::size_t>(header_count) + 1), 0);
  packet_words.insert(packet_words.end(), XREQ_WORDS.begin(), XREQ_WORDS.end());
  return TileToHostProgram{std::move(instructions), std::move(packet_words)};
}

}  // namespace vorelk_exchange
