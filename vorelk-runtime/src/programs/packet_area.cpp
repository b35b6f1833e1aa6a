#include "programs/packet_area.hpp"

#include <string>

#include "checked.hpp"
#include "messages.hpp"
#include "programs/program_size.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;

namespace {

std::expected<std::uint32_t, RuntimeError> packet_bytes(
    std::expected<ex::ProgramSize, ex::ExchangeError> size) {
  VORELK_TRY(const ex::ProgramSize program_size, size);
  // Every packet word lies below the reach of a send, so its bytes fit 32 bits.
  return narrow<std::uint32_t>(program_size.packet_words * sizeof(std::uint32_t));
}

}  // namespace

// The same choice of assembler as assemble_host_program makes for each direction and role.
std::expected<std::uint32_t, RuntimeError> program_packet_bytes(const HostTransfer& transfer,
                                                                HostProgramRole role,
                                                                const HostTileAddresses& at) {
  const auto tile = transfer.physical_tile;
  const auto address = transfer.tile_address;
  const auto host = transfer.host_offset;
  const auto bytes = transfer.bytes;
  if (role == HostProgramRole::Complete) {
    VORELK_TRY(const ex::ProgramSize size,
               complete_program_size(transfer, at.packet_address, at.command_address,
                                     at.zero_read_address));
    return packet_bytes(size);
  }
  switch (transfer.direction) {
    case HostDirection::CommandRead:
      break;
    case HostDirection::ToTile:
      if (role == HostProgramRole::Coordinator) {
        return packet_bytes(ex::measure_host_to_tile_coordinator_program(at.packet_address));
      }
      return packet_bytes(
          ex::measure_host_to_tile_receiver_program(tile, address, host, bytes, at.packet_address));
    case HostDirection::ToHost:
      if (role == HostProgramRole::Coordinator) {
        VORELK_TRY(const auto packets, ex::count_tile_to_host_packets(tile, address, host, bytes));
        return packet_bytes(
            ex::measure_tile_to_host_coordinator_program(at.packet_address, packets));
      }
      return packet_bytes(ex::measure_tile_to_host_source_program(
          tile, address, host, bytes, at.packet_address, at.zero_read_address));
  }
  return std::unexpected(RuntimeError(std::string(ROLE_DIRECTION_MISMATCH)));
}

}  // namespace vorelk_runtime::detail
