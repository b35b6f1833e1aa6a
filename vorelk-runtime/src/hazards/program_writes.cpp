/*
 * Works out which tile memory the programs of a host layout overwrite. One path measures the
 * packet words of each transfer's programs and keeps them per direction, in the layout's transfer
 * order. The other turns the packet area of each tile, plus the word a command read fills, into
 * address ranges sorted by tile. In both, the first failure ends the work and is returned in place
 * of a partial result.
 */
#include "hazards/program_writes.hpp"

#include <algorithm>

#include "checked.hpp"
#include "hazards/hazard_screen.hpp"
#include "programs/packet_area.hpp"

namespace vorelk_runtime {

namespace detail {

namespace {

std::expected<std::vector<TransferPrograms>, RuntimeError> phase_programs(
    std::span<const HostTransfer> transfers, const HostTileAddresses& addresses, ProgramMode mode) {
  // Sized up front so that entry i belongs to transfer i; ProgramWrites looks programs up by that
  // same index.
  std::vector<TransferPrograms> programs(transfers.size());
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const HostTransfer& transfer = transfers[i];
    TransferPrograms& of = programs[i];
    // A command read has only its complete program.
    if (mode.split && transfer.direction != HostDirection::CommandRead) {
      VORELK_TRY(const std::uint32_t coordinator,
                 program_packet_bytes(transfer, HostProgramRole::Coordinator, addresses));
      VORELK_TRY(const std::uint32_t source,
                 program_packet_bytes(transfer, HostProgramRole::Source, addresses));
      // The coordinator must stay in slot 0, since the array order is the order in which the
      // programs run.
      of.programs = {ProgramWrite{mode.coordinator_tile, coordinator},
                     ProgramWrite{transfer.physical_tile, source}};
      of.count = 2;
    } else {
      VORELK_TRY(const std::uint32_t complete,
                 program_packet_bytes(transfer, HostProgramRole::Complete, addresses));
      // Slot 1 keeps its default value, and a count of 1 keeps it out of the span that readers
      // get.
      of.programs[0] = ProgramWrite{transfer.physical_tile, complete};
      of.count = 1;
    }
  }
  return programs;
}

}  // namespace

std::expected<ProgramWrites, RuntimeError> program_writes(const HostLayout& layout,
                                                          const HostTileAddresses& addresses,
                                                          ProgramMode mode) {
  VORELK_TRY(std::vector<TransferPrograms> inputs, phase_programs(layout.inputs, addresses, mode));
  VORELK_TRY(std::vector<TransferPrograms> outputs,
             phase_programs(layout.outputs, addresses, mode));
  return ProgramWrites(std::move(inputs), std::move(outputs));
}

}  // namespace detail

std::expected<std::vector<ReservedTileRange>, RuntimeError> reserved_tile_ranges(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode) {
  VORELK_TRY(const std::vector<std::uint32_t> areas, detail::packet_areas(layout, addresses, mode));
  // Each program assembled at `addresses`, so its packet words and the command word lie below
  // the reach of a send and their ends fit 32 bits.
  std::vector<ReservedTileRange> ranges;
  // The index is the tile number, and a zero entry adds no range. Ends are exclusive: 64 bytes at
  // packet address 4096 give 4096 to 4160.
  for (std::size_t tile = 0; tile < areas.size(); ++tile) {
    if (areas[tile] != 0) {
      ranges.push_back(ReservedTileRange{static_cast<std::uint16_t>(tile), addresses.packet_address,
                                         addresses.packet_address + areas[tile],
                                         ReservedTileRange::Use::PacketWords});
    }
  }
  // Only the first input is examined, because the layout builder puts the command read ahead of
  // the data packets.
  if (!layout.inputs.empty() && layout.inputs.front().direction == HostDirection::CommandRead) {
    const HostTransfer& read = layout.inputs.front();
    ranges.push_back(ReservedTileRange{read.physical_tile, addresses.command_address,
                                       addresses.command_address + read.bytes,
                                       ReservedTileRange::Use::CommandWord});
  }
  // The command word's range was appended last, whatever its tile, so sorting moves it next to
  // that tile's packet words.
  std::sort(ranges.begin(), ranges.end(),
            [](const ReservedTileRange& a, const ReservedTileRange& b) {
              return std::pair(a.tile, a.begin) < std::pair(b.tile, b.begin);
            });
  return ranges;
}

}  // namespace vorelk_runtime
