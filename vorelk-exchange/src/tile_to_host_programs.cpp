#include <algorithm>
#include <cassert>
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

// The send of `count_minus_one` + 1 words from a word address already known to be in reach.
constexpr std::uint32_t proven_send(std::uint32_t count_minus_one, std::uint32_t base_word) {
  assert(count_minus_one <= SEND_COUNT_MINUS_ONE.max() && base_word <= SEND_BASE_WORD.max());
  return send_word(count_minus_one, HOST_SEND_DIRECTION, base_word);
}

// Writes the program of a transfer that check_tile_to_host_program has passed with `shape`, so
// no word needs checking again: one walk over the packets of the cut writes each packet's
// header send and data send and its header pair, into storage reserved exactly.
TileToHostProgram write_tile_to_host_program(TileToHostPart part, std::uint16_t physical_tile,
                                             std::uint32_t tile_address, std::uint32_t host_offset,
                                             std::uint32_t bytes, std::uint32_t packet_address,
                                             std::uint32_t dummy_tile_address,
                                             const TransferShape& shape) {
  const ProgramSize size = tile_to_host_program_size(part, shape.packet_count);
  TileToHostProgram program;
  std::vector<std::uint32_t>& instructions = program.instructions;
  std::vector<std::uint32_t>& packet_words = program.packet_words;
  instructions.reserve(size.instruction_words);
  packet_words.reserve(size.packet_words);

  // Every pair lies below the xreq pair (complete) or at most at the close pair (source), and
  // both have been proven to be in reach, as has the last packet's data.
  const auto first_pair = static_cast<std::uint32_t>(pair_base_word(packet_address, 0));
  const auto close_pair = static_cast<std::uint32_t>(first_pair + PAIR_WORDS * shape.packet_count);
  if (part == TileToHostPart::Complete) {
    append_words(instructions, coordinator_instructions(
                                   proven_send(PAIR_COUNT_MINUS_ONE, close_pair + PAIR_WORDS)));
  }
  append_words(instructions, source_prologue(*host_tile_mux(physical_tile)));

  std::uint32_t pair = first_pair;
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const std::uint32_t count =
        next_packet_bytes(host_offset, remaining, TILE_TO_HOST_LONG_MAX_BYTES);
    for (const std::uint32_t word :
         packet_sends(proven_send(PAIR_COUNT_MINUS_ONE, pair),
                      proven_send(count / BYTES_PER_WORD - 1, tile_address / BYTES_PER_WORD))) {
      instructions.push_back(word);
    }
    for (const std::uint32_t word :
         header_pair(proven_tile_to_host_header(physical_tile, host_offset, count))) {
      packet_words.push_back(word);
    }
    pair += PAIR_WORDS;
    tile_address += count;
    host_offset += count;
    remaining -= count;
  }

  append_words(instructions, source_epilogue(proven_send(PAIR_COUNT_MINUS_ONE, close_pair)));
  append_words(packet_words,
               header_pair(*zero_byte_read_packet(physical_tile, dummy_tile_address)));
  if (part == TileToHostPart::Complete) {
    append_words(packet_words, XREQ_WORDS);
  }
  assert(instructions.size() == size.instruction_words && packet_words.size() == size.packet_words);
  return program;
}

}  // namespace

// The transfer's own tile: the prologue, then per chunk its header pair followed by its data in
// sends of up to 64 words, then the epilogue with the close header.
std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_source_instructions(
    std::uint16_t physical_tile, std::span<const HostTransferChunk> chunks,
    std::uint32_t packet_address) {
  if (chunks.empty() || packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_TRY(const std::uint32_t mux, host_tile_mux(physical_tile));

  // No reservation up front: chunks handed in directly may ask for more data sends than any
  // tile address can reach, and such a list must end in the send error, not in an allocation.
  std::vector<std::uint32_t> words;
  append_words(words, source_prologue(mux));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const HostTransferChunk& chunk = chunks[i];
    VORELK_TRY(const std::uint32_t header_send,
               encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, i)));
    words.push_back(header_send);

    const std::uint32_t data_words = chunk_words(chunk);
    const std::uint64_t first_word = chunk.tile_address / BYTES_PER_WORD;
    for (std::uint32_t offset = 0; offset < data_words; offset += MAX_SEND_WORDS) {
      const std::uint32_t send_words = std::min(data_words - offset, MAX_SEND_WORDS);
      VORELK_TRY(const std::uint32_t data_send,
                 encode_host_send(send_words - 1, first_word + offset));
      words.push_back(data_send);
    }
  }
  VORELK_TRY(const std::uint32_t close_send,
             encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(packet_address, chunks.size())));
  append_words(words, source_epilogue(close_send));
  return words;
}

// The coordinating part: from the fixed coordinator mux, send the xreq words 2, 0 that lie at
// `xreq_address`.
std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_coordinator_instructions(
    std::uint32_t xreq_address) {
  if (xreq_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_TRY(const std::uint32_t xreq_send,
             encode_host_send(PAIR_COUNT_MINUS_ONE, pair_base_word(xreq_address, 0)));
  return to_vector(coordinator_instructions(xreq_send));
}

// Coordinator part followed by source part; packet words are the headers, the close header and
// the xreq words.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  VORELK_TRY(const TransferShape shape,
             check_tile_to_host_program(TileToHostPart::Complete, physical_tile, tile_address,
                                        host_offset, bytes, packet_address, dummy_tile_address));
  return write_tile_to_host_program(TileToHostPart::Complete, physical_tile, tile_address,
                                    host_offset, bytes, packet_address, dummy_tile_address, shape);
}

// The source part alone; packet words are the headers and the close header.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  VORELK_TRY(const TransferShape shape,
             check_tile_to_host_program(TileToHostPart::Source, physical_tile, tile_address,
                                        host_offset, bytes, packet_address, dummy_tile_address));
  return write_tile_to_host_program(TileToHostPart::Source, physical_tile, tile_address,
                                    host_offset, bytes, packet_address, dummy_tile_address, shape);
}

// The coordinator part alone, built from the header count without knowledge of the tile: the
// packet words the source supplies are left 0, followed by the xreq words.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_coordinator_program(
    std::uint32_t packet_address, std::uint64_t header_count) {
  VORELK_TRY(const std::uint32_t xreq_address, xreq_address_after(packet_address, header_count));
  VORELK_TRY(std::vector<std::uint32_t> instructions,
             tile_to_host_coordinator_instructions(xreq_address));

  // header_count is bounded by the xreq address check, so this size is small.
  std::vector<std::uint32_t> packet_words;
  packet_words.reserve(PAIR_WORDS * (static_cast<std::size_t>(header_count) + 2));
  packet_words.resize(PAIR_WORDS * (static_cast<std::size_t>(header_count) + 1), 0);
  append_words(packet_words, XREQ_WORDS);
  return TileToHostProgram{std::move(instructions), std::move(packet_words)};
}

}  // namespace vorelk_exchange
