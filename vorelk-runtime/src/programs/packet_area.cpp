/*
 * Computes the bytes that a program's packet words take, by asking the exchange to measure the
 * program instead of assembling it. program_packet_bytes first refuses a command read in a split
 * role, then measure picks the measuring function by direction and role, and the word count is
 * scaled to bytes. Errors stay in the exchange's type inside measure and become RuntimeError once,
 * on the way out.
 */
#include "programs/packet_area.hpp"

#include <string>

#include "checked.hpp"
#include "messages.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;

namespace {

// The exchange's measure of the program that assemble_host_program chooses for the direction
// and role (a command read in the complete role only). Kept in the exchange's error, which is
// small, until it fails: the pass measures every program of a layout.
std::expected<ex::ProgramSize, ex::ExchangeError> measure(const HostTransfer& transfer,
                                                          HostProgramRole role,
                                                          const HostTileAddresses& at) {
  const auto tile = transfer.physical_tile;
  const auto address = transfer.tile_address;
  const auto host = transfer.host_offset;
  const auto bytes = transfer.bytes;
  // The two source-role measures take their arguments as this pair of records; the other measures
  // take them singly.
  const ex::MeasuredTransfer measured{
      .physical_tile = tile, .tile_address = address, .host_offset = host, .bytes = bytes};
  const ex::MeasuredPlacement placed{.packet_address = at.packet_address,
                                     .dummy_tile_address = at.zero_read_address};
  switch (transfer.direction) {
    // The role is not looked at here, which relies on program_packet_bytes having refused every
    // role but the complete one.
    case HostDirection::CommandRead:
      return ex::measure_host_command_read_program(at.packet_address, at.command_address, host);
    case HostDirection::ToTile:
      switch (role) {
        case HostProgramRole::Complete:
          return ex::measure_host_to_tile_program(tile, address, host, bytes, at.packet_address);
        case HostProgramRole::Coordinator:
          return ex::measure_host_to_tile_coordinator_program(at.packet_address);
        // For a to-tile transfer the source role means the receiving tile's half, the same pairing
        // that program_choice makes.
        case HostProgramRole::Source:
          return ex::measure_host_to_tile_receiver_program(measured, placed);
      }
      break;
    case HostDirection::ToHost:
      switch (role) {
        case HostProgramRole::Complete:
          return ex::measure_tile_to_host_program(tile, address, host, bytes, at.packet_address,
                                                  at.zero_read_address);
        case HostProgramRole::Coordinator: {
          // The coordinator's size depends on the transfer only through its packet count, so a
          // transfer whose packets cannot be counted fails here with the counting error.
          const auto packets = ex::count_tile_to_host_packets(tile, address, host, bytes);
          if (!packets) {
            return std::unexpected(packets.error());
          }
          return ex::measure_tile_to_host_coordinator_program(at.packet_address, *packets);
        }
        case HostProgramRole::Source:
          return ex::measure_tile_to_host_source_program(measured, placed);
      }
      break;
  }
  // Reached only when the direction or role is outside its enumerators; the zero size then comes
  // out as 0 bytes.
  return ex::ProgramSize{0, 0};
}

}  // namespace

std::expected<std::uint32_t, RuntimeError> program_packet_bytes(const HostTransfer& transfer,
                                                                HostProgramRole role,
                                                                const HostTileAddresses& at) {
  // Must come before measure, which would otherwise answer a split role of a command read with the
  // size of the complete program.
  if (transfer.direction == HostDirection::CommandRead && role != HostProgramRole::Complete) {
    return std::unexpected(RuntimeError(std::string(ROLE_DIRECTION_MISMATCH)));
  }
  // Only `packet_words` of the measured size is used below: 12 packet words, for example, give 12
  // * 4 = 48 bytes.
  const auto size = measure(transfer, role, at);
  if (!size) {
    return std::unexpected(RuntimeError(size.error()));
  }
  // Every packet word lies below the reach of a send: its bytes fit 32 bits.
  return static_cast<std::uint32_t>(size->packet_words * sizeof(std::uint32_t));
}

}  // namespace vorelk_runtime::detail
