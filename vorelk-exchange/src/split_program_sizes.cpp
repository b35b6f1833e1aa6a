// The sizes of the two halves of a split program, measured as the assemblers of the same names
// meet their tests, without building any word.

#include <cstdint>

#include "host_packet.hpp"
#include "program_checks.hpp"
#include "program_templates.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {

namespace {

inline constexpr ProgramSize HOST_TO_TILE_COORDINATOR_SIZE{
    WORD_COUNT<decltype(coordinator_instructions(0))>, HOST_READ_CONTROL_WORDS.size()};
inline constexpr ProgramSize HOST_TO_TILE_RECEIVER_SIZE{
    WORD_COUNT<decltype(receiver_instructions(0, 0, 0))>, HEADER_PAIR_WORDS};

}  // namespace

std::expected<ProgramSize, ExchangeError> measure_host_to_tile_coordinator_program(
    std::uint32_t packet_address) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_CHECK(check_send_reach(pair_base_word(packet_address, 0)));
  return HOST_TO_TILE_COORDINATOR_SIZE;
}

std::expected<ProgramSize, ExchangeError> measure_host_to_tile_receiver_program(
    const MeasuredTransfer& transfer, const MeasuredPlacement& at) {
  if (!is_single_host_to_tile_packet(transfer.physical_tile, transfer.tile_address,
                                     transfer.host_offset, transfer.bytes, at.packet_address)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_CHECK(host_tile_mux(transfer.physical_tile));
  VORELK_CHECK(check_send_reach(pair_base_word(at.packet_address, 0)));
  return HOST_TO_TILE_RECEIVER_SIZE;
}

std::expected<ProgramSize, ExchangeError> measure_tile_to_host_source_program(
    const MeasuredTransfer& transfer, const MeasuredPlacement& at) {
  VORELK_TRY(const TransferShape shape,
             check_tile_to_host_program(TileToHostPart::Source, transfer.physical_tile,
                                        transfer.tile_address, transfer.host_offset, transfer.bytes,
                                        at.packet_address, at.dummy_tile_address));
  return tile_to_host_program_size(TileToHostPart::Source, shape.packet_count);
}

// The coordinator's packet words are the header pairs the source supplies, left 0, the close
// pair and the xreq words: as many as the complete program's.
std::expected<ProgramSize, ExchangeError> measure_tile_to_host_coordinator_program(
    std::uint32_t packet_address, std::uint64_t header_count) {
  VORELK_TRY(const std::uint32_t xreq_address, xreq_address_after(packet_address, header_count));
  if (xreq_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_CHECK(check_send_reach(pair_base_word(xreq_address, 0)));
  return ProgramSize{
      COORDINATOR_PART_WORDS,
      tile_to_host_program_size(TileToHostPart::Complete, header_count).packet_words};
}

}  // namespace vorelk_exchange
