#include <cstdint>

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "program_checks.hpp"
#include "program_templates.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {

// The single-packet and alignment tests, then the mux and the two sends, as the assembler
// meets them.
std::expected<ProgramSize, ExchangeError> measure_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  // The packet's header is not built: only whether it can be.
  if (!is_single_host_to_tile_packet(physical_tile, tile_address, host_offset, bytes,
                                     packet_address)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_CHECK(host_tile_mux(physical_tile));
  VORELK_CHECK(check_host_read_sends(packet_address));
  return HOST_TO_TILE_PROGRAM_SIZE;
}

// A transfer of Long packets only, the common kind, is measured with its shape held in plain
// values and each test asked as a condition; a transfer that fails any of them goes through the
// full check, which gives the assembler's first error. (Copied out of a std::expected, the shape
// would be stored in pieces and loaded whole, a load the processor cannot forward.)
std::expected<ProgramSize, ExchangeError> measure_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  if (tile_to_host_long_only(physical_tile, tile_address, host_offset, bytes)) [[likely]] {
    const TransferShape shape = shape_detail::long_only_shape<TILE_TO_HOST_LONG_MAX_BYTES>(
        tile_address, host_offset, bytes);
    if (xreq_address_after(packet_address, shape.packet_count) &&
        check_send_reach(shape.last_tile_address / BYTES_PER_WORD) &&
        zero_byte_read_packet(physical_tile, dummy_tile_address)) [[likely]] {
      return tile_to_host_program_size(TileToHostPart::Complete, shape.packet_count);
    }
  }
  VORELK_TRY(const TransferShape shape,
             check_tile_to_host_program(TileToHostPart::Complete, physical_tile, tile_address,
                                        host_offset, bytes, packet_address, dummy_tile_address));
  return tile_to_host_program_size(TileToHostPart::Complete, shape.packet_count);
}

std::expected<ProgramSize, ExchangeError> measure_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_CHECK(
      host_to_tile_packet(COMMAND_READ_TILE, destination_address, host_offset, COMMAND_WORD_BYTES));
  VORELK_CHECK(check_host_read_sends(packet_address));
  // The command word send reads the destination, which the header has placed in the host-read
  // window, far below the reach of a send.
  return COMMAND_READ_PROGRAM_SIZE;
}

}  // namespace vorelk_exchange
