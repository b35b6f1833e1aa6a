#pragma once

// Whether a program can be assembled, decided before any word is written: each check gives
// exactly the error that assembling gives first, or what the assembler needs to write its
// words without checking them again. Each costs constant time, whatever the transfer's size.

#include <cstdint>
#include <expected>

#include "program_templates.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/exchange/transfer_shape.hpp"

namespace vorelk_exchange {

enum class TileToHostPart : std::uint8_t {
  Complete,  // coordinator part, then source part
  Source,    // the source part alone
};

// Word counts of a tile-to-host program of `packet_count` packets, each of which one data send
// carries: the coordinator part's instructions, the source part's prologue and epilogue, and
// per packet a header send and a data send; per packet a header pair, then the close header
// pair and, with the coordinator part, the xreq pair.
[[nodiscard]] constexpr ProgramSize tile_to_host_program_size(TileToHostPart part,
                                                              std::uint64_t packet_count) {
  const std::uint64_t coordinator = part == TileToHostPart::Complete ? 1 : 0;
  return ProgramSize{
      coordinator * COORDINATOR_PART_WORDS + SOURCE_FRAME_WORDS + PACKET_SEND_WORDS * packet_count,
      coordinator * XREQ_WORDS.size() + HEADER_PAIR_WORDS * (packet_count + 1)};
}

// The shape of the transfer's plan, once every test of the program's assembler has passed: the
// plan, the xreq address (complete only), the reach of every header, close and data send, and
// the close header. Otherwise the first error the assembler meets.
[[nodiscard]] std::expected<TransferShape, ExchangeError> check_tile_to_host_program(
    TileToHostPart part, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t packet_address,
    std::uint32_t dummy_tile_address);

// Whether planning, the single-packet test and the packet address's alignment pass for a
// host-to-tile transfer; otherwise their error, HostPacket. What sizing a program needs.
[[nodiscard]] inline bool is_single_host_to_tile_packet(std::uint16_t physical_tile,
                                                        std::uint32_t tile_address,
                                                        std::uint32_t host_offset,
                                                        std::uint32_t bytes,
                                                        std::uint32_t packet_address) {
  return is_single_host_to_tile_transfer(physical_tile, tile_address, host_offset, bytes) &&
         packet_address % PACKET_ADDRESS_ALIGNMENT == 0;
}

// The one packet of a host-to-tile transfer with its header, once planning, the single-packet
// test and the packet address's alignment have passed; otherwise their error, HostPacket.
[[nodiscard]] std::expected<HostTransferChunk, ExchangeError> single_host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address);

}  // namespace vorelk_exchange
