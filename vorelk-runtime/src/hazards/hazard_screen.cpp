/*
 * Measures how many bytes of packet words a layout's programs put on each tile, then checks with
 * range tests that those areas, the input places, the command word and the output places stay
 * apart. The areas come first: layout_is_clear takes them by tile, as an argument. PacketAreaMeter
 * carries measures from one transfer to the next, while plain_packet_areas keeps none and measures
 * each program anew. A program that cannot be measured ends the walk with its error, whereas a
 * false from the screen means only that the layout was not proven clear.
 */
#include "hazards/hazard_screen.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "checked.hpp"
#include "programs/packet_area.hpp"
#include "vorelk/exchange/format.hpp"
#include "vorelk/exchange/transfer_shape.hpp"

namespace vorelk_runtime::detail {

// A tile that a host-read header can name has a mux.
static_assert(vorelk_exchange::MAX_HOST_READ_TILE <= vorelk_exchange::MAX_HOST_TILE);

namespace {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

// Half-open: `end` is the first byte past the range. Both are 64 bits wide, so a 32-bit address
// plus a size does not wrap.
struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};

// Ranges that only touch do not overlap: for [0, 16) and [16, 32) the test 16 < 16 fails.
bool overlap(Range a, Range b) {
  return a.begin < b.end && b.begin < a.end;
}

std::uint64_t host_offset(const HostSlice& slice) {
  return std::uint64_t{slice.page} * vorelk_exchange::HOST_PAGE_BYTES + slice.page_offset;
}

// Whether any two of `ranges` overlap; sorts them.
bool any_overlap(std::span<Range> ranges) {
  const auto by_begin = [](const Range& a, const Range& b) { return a.begin < b.begin; };
  // Ranges already in order skip the sort and cost one linear pass.
  if (!std::is_sorted(ranges.begin(), ranges.end(), by_begin)) {
    std::sort(ranges.begin(), ranges.end(), by_begin);
  }
  // The ranges passed so far are disjoint, so comparing with the furthest end is enough: after [0,
  // 8) and [8, 12), a range that begins at 10 is caught by 10 < 12.
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0 && ranges[i].begin < end) {
      return true;
    }
    end = std::max(end, ranges[i].end);
  }
  return false;
}

// Whether tile ranges on the same tile overlap: grouped by tile in one counting pass, then
// each tile's ranges checked in address order.
bool tile_ranges_overlap(std::span<const std::uint16_t> tiles, std::span<const Range> ranges) {
  std::uint16_t highest = 0;
  for (const std::uint16_t tile : tiles) {
    highest = std::max(highest, tile);
  }
  // One entry more than there are tiles, so that starts[tile + 1] exists for the highest tile too.
  // For tiles 2, 0, 2 the counts are 0, 1, 0, 2 and their sums 0, 1, 1, 3: tile 0 owns [0, 1) of
  // `grouped`, tile 1 nothing, tile 2 [1, 3).
  std::vector<std::uint32_t> starts(std::size_t{highest} + 2, 0);
  for (const std::uint16_t tile : tiles) {
    ++starts[std::size_t{tile} + 1];
  }
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::vector<Range> grouped(ranges.size());
  // A copy that advances as groups fill, while `starts` keeps the bounds for the checks below. The
  // last sum is the total and starts no group.
  std::vector<std::uint32_t> cursor(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Pairs the two spans by index, so they must be equally long. Ranges of one tile keep their
    // given order.
    grouped[cursor[tiles[i]]++] = ranges[i];
  }
  for (std::size_t tile = 0; tile + 1 < starts.size(); ++tile) {
    const std::span<Range> group =
        std::span<Range>(grouped).subspan(starts[tile], starts[tile + 1] - starts[tile]);
    if (group.size() > 1 && any_overlap(group)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::vector<std::uint32_t>, RuntimeError> plain_packet_areas(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode) {
  std::vector<std::uint32_t> areas;
  const auto note = [&](std::uint16_t tile, std::uint32_t bytes) {
    if (tile >= areas.size()) {
      areas.resize(std::size_t{tile} + 1, 0);
    }
    // Programs on a tile all put their packet words at the same address, so the longest one covers
    // the rest.
    areas[tile] = std::max(areas[tile], bytes);
  };
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      // A command read has only its complete program.
      if (mode.split && transfer.direction != HostDirection::CommandRead) {
        VORELK_TRY(const std::uint32_t coordinator,
                   program_packet_bytes(transfer, HostProgramRole::Coordinator, addresses));
        VORELK_TRY(const std::uint32_t source,
                   program_packet_bytes(transfer, HostProgramRole::Source, addresses));
        note(mode.coordinator_tile, coordinator);
        note(transfer.physical_tile, source);
      } else {
        VORELK_TRY(const std::uint32_t complete,
                   program_packet_bytes(transfer, HostProgramRole::Complete, addresses));
        note(transfer.physical_tile, complete);
      }
    }
  }
  return areas;
}

// Measures the program that runs on the transfer's own tile: the source half in split mode, else
// the complete one. What it stores here is what note's inline paths answer from later.
std::expected<std::uint32_t, RuntimeError> PacketAreaMeter::own_program(
    const HostTransfer& transfer) {
  const HostProgramRole role = mode_.split ? HostProgramRole::Source : HostProgramRole::Complete;
  if (transfer.direction == HostDirection::ToHost) {
    VORELK_TRY(const std::uint32_t bytes, program_packet_bytes(transfer, role, addresses_));
    // Others may plan as this one; the first 0 bytes would say none was measured, and no
    // to-host program has none.
    if (bytes != 0 &&
        vorelk_exchange::tile_to_host_plans_alike(
            transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes,
            transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes)) {
      // Stored as a pair, since alike_to_host_bytes compares with the transfer and returns the
      // bytes. A transfer that fails the test leaves the earlier pair in place.
      to_host_ = transfer;
      to_host_bytes_ = bytes;
    }
    return bytes;
  }
  if (transfer.direction != HostDirection::ToTile) {
    return program_packet_bytes(transfer, role, addresses_);
  }
  const bool single = vorelk_exchange::is_single_host_to_tile_transfer(
      transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes);
  if (single && single_packet_ != 0) {
    return single_packet_;
  }
  VORELK_TRY(const std::uint32_t bytes, program_packet_bytes(transfer, role, addresses_));
  if (single) {
    single_packet_ = bytes;
  }
  return bytes;
}

std::expected<void, RuntimeError> PacketAreaMeter::note_measured(const HostTransfer& transfer) {
  // A command read has only its complete program.
  if (mode_.split && transfer.direction != HostDirection::CommandRead) {
    std::uint32_t coordinator = coordinator_bytes_;
    // A to-tile coordinator half is measured once and reused; a to-host one is measured each time
    // and never stored.
    if (transfer.direction != HostDirection::ToTile || coordinator == 0) {
      VORELK_TRY(coordinator,
                 program_packet_bytes(transfer, HostProgramRole::Coordinator, addresses_));
      if (transfer.direction == HostDirection::ToTile) {
        coordinator_bytes_ = coordinator;
      }
    }
    VORELK_TRY(const std::uint32_t source, own_program(transfer));
    // Raised only after both halves were measured. note's inline paths raise just the transfer's
    // own tile, so the coordinator tile must get its bytes here, in the same call that stores a
    // measure for them.
    raise(mode_.coordinator_tile, coordinator);
    raise(transfer.physical_tile, source);
  } else if (transfer.direction == HostDirection::CommandRead) {
    VORELK_TRY(const std::uint32_t complete,
               program_packet_bytes(transfer, HostProgramRole::Complete, addresses_));
    raise(transfer.physical_tile, complete);
  } else {
    VORELK_TRY(const std::uint32_t complete, own_program(transfer));
    raise(transfer.physical_tile, complete);
  }
  return {};
}

std::expected<std::vector<std::uint32_t>, RuntimeError> packet_areas(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode) {
  // One meter serves inputs and outputs, so its areas cover both phases.
  PacketAreaMeter meter(addresses, mode);
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      VORELK_CHECK(meter.note(transfer));
    }
  }
  return std::move(meter).take_areas();
}

// Indexes without bounds checks, so `sources` must come from this graph and layout, and `areas`
// must be measured at these addresses.
bool layout_is_clear(const ExecutableGraph& graph, const HostLayout& layout,
                     const LayoutSources& sources, std::span<const std::uint32_t> areas,
                     const HostTileAddresses& addresses) {
  const auto area_of = [&](std::uint32_t tile) {
    // A tile past the end runs no program and gets an empty range at the packet address. That
    // still overlaps a place around it: with the address at 100, [100, 100) meets [96, 104), and
    // the screen answers no.
    const std::uint32_t bytes = tile < areas.size() ? areas[tile] : 0;
    return Range{addresses.packet_address, std::uint64_t{addresses.packet_address} + bytes};
  };
  const auto& calls = layout.protocol.calls;
  const std::span<const HostSlice> input_slices =
      calls.empty() ? std::span<const HostSlice>() : calls.front().inputs;
  const std::span<const HostSlice> output_slices =
      calls.empty() ? std::span<const HostSlice>() : calls.front().outputs;

  // Input places, the command word last, clear of the packet area of their tile; each transfer
  // inside its own slice, its bytes at the slice's offsets in host memory.
  std::vector<std::uint16_t> tiles;
  std::vector<Range> ranges;
  tiles.reserve(sources.inputs.size() + 1);
  ranges.reserve(sources.inputs.size() + 1);
  for (const RegionSliceSource& source : sources.inputs) {
    const RegionSlice& slice = graph.host_inputs[source.binding].slices[source.region_slice];
    const Range place{slice.tile_address, std::uint64_t{slice.tile_address} + slice.size};
    if (overlap(place, area_of(slice.tile))) {
      return false;
    }
    const std::uint64_t host = host_offset(input_slices[source.host_slices.first]);
    for (std::size_t k = source.transfers.first;
         k < source.transfers.first + source.transfers.count; ++k) {
      const HostTransfer& transfer = layout.inputs[k];
      // Compares sums rather than differences, so nothing is subtracted below zero. With a place
      // at 1000 whose host bytes start at 4096, a transfer to 1064 must read from 4160: 4160 +
      // 1000 = 4096 + 1064.
      if (transfer.tile_address < place.begin ||
          std::uint64_t{transfer.tile_address} + transfer.bytes > place.end ||
          transfer.host_offset + place.begin != host + transfer.tile_address) {
        return false;
      }
    }
    tiles.push_back(static_cast<std::uint16_t>(slice.tile));
    ranges.push_back(place);
  }
  if (!layout.inputs.empty() && layout.inputs.front().direction == HostDirection::CommandRead) {
    const HostTransfer& read = layout.inputs.front();
    const Range command{addresses.command_address,
                        std::uint64_t{addresses.command_address} + read.bytes};
    // The command read's own packet words land before the command word does; a later
    // program's on tile 0 would land on it.
    if (overlap(command, area_of(read.physical_tile))) {
      return false;
    }
    tiles.push_back(read.physical_tile);
    ranges.push_back(command);
  }
  // Runs once all input places and the command word are collected, as any two of them on one tile
  // may collide.
  if (tile_ranges_overlap(tiles, ranges)) {
    return false;
  }

  // Output places clear of the packet area of their tile, each moved by its own transfer from
  // its own host range; no two of one binding sharing file bytes.
  std::vector<Range> files;
  // Index in `files` of the current binding's first slice; earlier bindings' ranges stay in front
  // of it and are not compared again.
  std::size_t binding_start = 0;
  for (std::size_t j = 0; j < sources.outputs.size(); ++j) {
    const RegionSliceSource& source = sources.outputs[j];
    const RegionSlice& slice = graph.host_outputs[source.binding].slices[source.region_slice];
    const HostTransfer& transfer = layout.outputs[source.transfers.first];
    const Range place{slice.tile_address, std::uint64_t{slice.tile_address} + slice.size};
    if (overlap(place, area_of(slice.tile)) || transfer.tile_address != slice.tile_address ||
        transfer.host_offset != host_offset(output_slices[source.host_slices.first])) {
      return false;
    }
    // Slice 0 opens a new binding, so the one before it is complete and checked now, before this
    // slice's range is added. This relies on sources listing each binding's slices together, from
    // slice 0 on.
    if (source.region_slice == 0) {
      if (j > 0 && any_overlap(std::span<Range>(files).subspan(binding_start))) {
        return false;
      }
      binding_start = files.size();
    }
    files.push_back(Range{slice.file_offset, slice.file_offset + slice.size});
  }
  // No later slice 0 triggers the check of the last binding, so it happens here. Without outputs
  // the span is empty and the answer is true.
  return !any_overlap(std::span<Range>(files).subspan(binding_start));
}

}  // namespace vorelk_runtime::detail
