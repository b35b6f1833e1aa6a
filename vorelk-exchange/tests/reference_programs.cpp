/*
 * Assembles exchange programs from the packet-by-packet plan, so that acceptance and packet
 * headers come from the plain planner. For host-to-tile transfers the plan decides first, then the
 * library's own assembler supplies the words and the planned header replaces the one in them.
 * Tile-to-host programs are put together here, from the planned chunks, the coordinator and source
 * instruction builders and a separate packet-word builder. Each step returns its error at once, so
 * the order of the steps decides which error a caller sees when several would fail.
 */
#include "reference_programs.hpp"

#include <vector>

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "program_words.hpp"
#include "reference_planner.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange::reference {
namespace {

// Plans the transfer and requires exactly one packet and a pair-aligned packet address; the
// planner's own error comes first.
std::expected<HostTransferChunk, ExchangeError> plan_single_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t tile_address,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes,
                                                                   std::uint32_t packet_address) {
  VORELK_TRY(const std::vector<HostTransferChunk> chunks,
             reference::plan_host_to_tile(physical_tile, tile_address, host_offset, bytes));
  // The list is never empty here, since the planner refuses zero bytes. A transfer over a page end
  // is refused: 128 bytes at host offset 4032 reach 4160, past 4096, and so need at least two
  // packets.
  if (chunks.size() != 1 || packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return chunks.front();
}

// The plain decision, then the library's words with the planned chunk's header in place of the
// header the library made.
std::expected<TileToHostProgram, ExchangeError> with_planned_header(
    std::expected<TileToHostProgram, ExchangeError> program, const HostTransferChunk& chunk) {
  // A failed program passes through with its error unchanged.
  if (program) {
    // The header must be the last pair of the packet words; with fewer than two words the unsigned
    // subtraction would wrap.
    const std::size_t header = program->packet_words.size() - 2;
    program->packet_words[header] = chunk.header.word0;
    program->packet_words[header + 1] = chunk.header.word1;
  }
  return program;
}

}  // namespace

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  VORELK_TRY(const HostTransferChunk chunk,
             plan_single_packet(physical_tile, tile_address, host_offset, bytes, packet_address));
  // The namespace must be spelled out: unqualified, the name would find this function and call
  // itself without end.
  return with_planned_header(vorelk_exchange::assemble_host_to_tile_program(
                                 physical_tile, tile_address, host_offset, bytes, packet_address),
                             chunk);
}

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_receiver_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  // Planning before the library call makes the plain planner's refusal win over any error of the
  // library's.
  VORELK_TRY(const HostTransferChunk chunk,
             plan_single_packet(physical_tile, tile_address, host_offset, bytes, packet_address));
  return with_planned_header(vorelk_exchange::assemble_host_to_tile_receiver_program(
                                 physical_tile, tile_address, host_offset, bytes, packet_address),
                             chunk);
}

// Coordinator part followed by source part; packet words are the headers, the close header and
// the xreq words.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  VORELK_TRY(const std::vector<HostTransferChunk> chunks,
             reference::plan_tile_to_host(physical_tile, tile_address, host_offset, bytes));
  // The xreq pair follows one header pair per chunk and the close pair: three chunks put it 4 * 8
  // = 32 bytes above the packet address.
  VORELK_TRY(const std::uint32_t xreq_address, xreq_address_after(packet_address, chunks.size()));
  VORELK_TRY(std::vector<std::uint32_t> instructions,
             tile_to_host_coordinator_instructions(xreq_address));
  VORELK_TRY(const std::vector<std::uint32_t> source,
             tile_to_host_source_instructions(physical_tile, chunks, packet_address));
  // Plans again from the same arguments, so the headers match the chunks that the sends were built
  // for. The close header is first encoded here, so its error shows only if every earlier step
  // succeeded.
  VORELK_TRY(std::vector<std::uint32_t> packet_words,
             tile_to_host_packet_words(physical_tile, tile_address, host_offset, bytes,
                                       dummy_tile_address, /*include_xreq=*/true));

  instructions.insert(instructions.end(), source.begin(), source.end());
  return TileToHostProgram{std::move(instructions), std::move(packet_words)};
}

// The source part alone; packet words are the headers and the close header.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  VORELK_TRY(const std::vector<HostTransferChunk> chunks,
             reference::plan_tile_to_host(physical_tile, tile_address, host_offset, bytes));
  VORELK_TRY(std::vector<std::uint32_t> instructions,
             tile_to_host_source_instructions(physical_tile, chunks, packet_address));
  // Without the xreq pair, three chunks give 3 * 2 + 2 = 8 words, against 10 in the whole program,
  // and no xreq address has to be found.
  VORELK_TRY(std::vector<std::uint32_t> packet_words,
             tile_to_host_packet_words(physical_tile, tile_address, host_offset, bytes,
                                       dummy_tile_address, /*include_xreq=*/false));
  return TileToHostProgram{std::move(instructions), std::move(packet_words)};
}

}  // namespace vorelk_exchange::reference
