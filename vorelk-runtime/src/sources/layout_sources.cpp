/*
 * Matches each region slice of a graph's host bindings with the host slices and the transfers of
 * the layout that carry its bytes. One cursor per list moves forward through a direction, and each
 * region slice takes up where the one before stopped, so both lists must follow the order of the
 * bindings and of the regions within them. Nothing is searched or reordered: an element that is
 * out of place, too large, missing or left over fails the whole matching. Inputs and outputs are
 * matched separately, and the inputs may start with a command read that belongs to no region.
 */
#include "vorelk/runtime/layout_sources.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checked.hpp"
#include "vorelk/runtime/host_memory.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {
namespace {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::string_view LAYOUT_MISMATCH = "host layout does not match its graph";

RuntimeError mismatch() {
  return RuntimeError(std::string(LAYOUT_MISMATCH));
}

// Takes, from `cursor` on, the elements whose sizes add up to exactly `size`, each checked by
// `fits` (given the bytes taken before it); returns their run, or fails when the sizes pass
// `size`, the sequence ends first or an element does not fit.
template <class T, class Size, class Fits>
std::expected<LayoutRun, RuntimeError> take_run(std::span<const T> sequence, std::size_t& cursor,
                                                std::uint64_t size, Size size_of, Fits fits) {
  // A size of zero takes nothing and yields an empty run at the cursor.
  const LayoutRun run{cursor, 0};
  std::uint64_t taken = 0;
  while (taken < size) {
    // The loop holds `taken` below `size`, so the subtraction cannot wrap. With size 100, elements
    // of 60 and 40 give a run of 2; with 60 and 50 the second exceeds the 40 bytes left and fails.
    if (cursor == sequence.size() || !fits(sequence[cursor], taken) ||
        size_of(sequence[cursor]) > size - taken) {
      return std::unexpected(mismatch());
    }
    taken += size_of(sequence[cursor]);
    ++cursor;
  }
  return LayoutRun{run.first, cursor - run.first};
}

// The sources of one direction. `transfer_cursor` starts past the command read; with
// `one_transfer_each` each region slice is exactly one transfer (outputs), otherwise as many as
// its bytes need (inputs, one per packet).
std::expected<std::vector<RegionSliceSource>, RuntimeError> direction_sources(
    std::span<const Binding> bindings, std::span<const HostSlice> slices,
    std::span<const HostTransfer> transfers, std::size_t transfer_cursor, bool one_transfer_each) {
  std::vector<RegionSliceSource> sources;
  std::size_t region_slices = 0;
  for (const Binding& binding : bindings) {
    region_slices += binding.slices.size();
  }
  sources.reserve(region_slices);
  std::size_t slice_cursor = 0;
  VORELK_TRY(const std::vector<BindingFilePlace> places, binding_file_places(bindings));
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const std::uint64_t file_start = places[b].file_offset;
    const std::span<const RegionSlice> regions = bindings[b].slices;
    for (std::size_t r = 0; r < regions.size(); ++r) {
      const RegionSlice& region = regions[r];
      VORELK_TRY(const std::uint64_t start,
                 detail::checked_add(file_start, region.file_offset, LAYOUT_MISMATCH));
      VORELK_TRY(
          const LayoutRun host_slices,
          take_run(
              slices, slice_cursor, region.size, [](const HostSlice& slice) { return slice.size; },
              [start](const HostSlice& slice, std::uint64_t taken) {
                // Host slices must cover the region in order and without gaps: 100 bytes from 40
                // on, cut into 60 and 40, need file offsets 40 and 100.
                return slice.file_offset == start + taken;
              }));
      const auto bytes = [](const HostTransfer& transfer) { return std::uint64_t{transfer.bytes}; };
      const auto same_tile = [&region](const HostTransfer& transfer, std::uint64_t) {
        return transfer.physical_tile == region.tile;
      };
      LayoutRun moved{transfer_cursor, 0};
      if (one_transfer_each) {
        // Unlike in take_run, even a region slice of zero bytes needs a transfer of its own here.
        if (transfer_cursor == transfers.size() ||
            bytes(transfers[transfer_cursor]) != region.size ||
            !same_tile(transfers[transfer_cursor], 0)) {
          return std::unexpected(mismatch());
        }
        moved.count = 1;
        ++transfer_cursor;
      } else {
        VORELK_TRY(moved, take_run(transfers, transfer_cursor, region.size, bytes, same_tile));
      }
      sources.push_back(RegionSliceSource{b, r, host_slices, moved});
    }
  }
  // Elements left over belong to no region slice, so the layout describes more than the graph.
  if (slice_cursor != slices.size() || transfer_cursor != transfers.size()) {
    return std::unexpected(mismatch());
  }
  return sources;
}

}  // namespace

std::expected<LayoutSources, RuntimeError> layout_sources(const ExecutableGraph& graph,
                                                          const HostLayout& layout) {
  const auto& calls = layout.protocol.calls;
  const bool has_call = !calls.empty();
  // Without a call there are no host slices, so a region slice that has bytes then fails to match.
  const std::span<const HostSlice> no_slices;
  // The command read is expected only when the graph has host inputs; starting the input cursor at
  // 1 skips it.
  const std::size_t command_reads = graph.host_inputs.empty() ? 0 : 1;
  if (layout.inputs.size() < command_reads ||
      (command_reads == 1 && layout.inputs.front().direction != HostDirection::CommandRead)) {
    return std::unexpected(mismatch());
  }
  LayoutSources sources;
  VORELK_TRY(sources.inputs,
             direction_sources(graph.host_inputs, has_call ? calls.front().inputs : no_slices,
                               layout.inputs, command_reads, false));
  VORELK_TRY(sources.outputs,
             direction_sources(graph.host_outputs, has_call ? calls.front().outputs : no_slices,
                               layout.outputs, 0, true));
  return sources;
}

}  // namespace vorelk_runtime
