#include "device_workloads.hpp"

#include <cassert>
#include <string>
#include <utility>
#include <vector>

#include "vorelk/exchange.hpp"

namespace vorelk_workloads {
namespace {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;

// A binding of `tile_count` slices of `slice_bytes` each, slice t on tile t at `tile_address`
// and at file offset t * slice_bytes.
Binding sharded_binding(std::string name, std::uint32_t tile_count, std::uint32_t slice_bytes,
                        std::uint32_t tile_address) {
  Binding binding{
      .name = std::move(name), .dtype = "u8", .shape = {tile_count, slice_bytes}, .slices = {}};
  binding.slices.reserve(tile_count);
  for (std::uint32_t tile = 0; tile < tile_count; ++tile) {
    binding.slices.push_back(RegionSlice{
        .tile = tile,
        .tile_address = tile_address,
        .file_offset = std::uint64_t{tile} * slice_bytes,
        .size = slice_bytes,
    });
  }
  return binding;
}

void add_output_heavy(vorelk_runtime::ExecutableGraph& graph, std::uint32_t tile_count) {
  for (std::uint32_t b = 0; b < OUTPUT_HEAVY_BINDINGS; ++b) {
    graph.host_outputs.push_back(sharded_binding("output" + std::to_string(b), tile_count,
                                                 OUTPUT_HEAVY_SLICE_BYTES,
                                                 output_heavy_tile_address(b)));
  }
}

void add_input_heavy(vorelk_runtime::ExecutableGraph& graph, std::uint32_t tile_count) {
  for (std::uint32_t b = 0; b < INPUT_HEAVY_BINDINGS; ++b) {
    graph.host_inputs.push_back(
        sharded_binding("input" + std::to_string(b), tile_count, INPUT_HEAVY_SLICE_BYTES,
                        INPUT_HEAVY_TILE_ADDRESS + b * INPUT_HEAVY_SLICE_BYTES));
  }
  graph.host_outputs.push_back(sharded_binding("output", tile_count, INPUT_HEAVY_OUTPUT_BYTES,
                                               INPUT_HEAVY_OUTPUT_TILE_ADDRESS));
}

}  // namespace

std::string_view workload_name(Workload workload) {
  switch (workload) {
    case Workload::OutputHeavy:
      return "output_heavy";
    case Workload::InputHeavy:
      return "input_heavy";
  }
  return "unknown";
}

vorelk_runtime::ExecutableGraph make_workload(Workload workload, std::uint32_t tile_count) {
  assert(tile_count >= 1 && tile_count <= MAX_WORKLOAD_TILES);
  vorelk_runtime::ExecutableGraph graph;
  graph.schedule.tile_count = DEVICE_TILES;
  switch (workload) {
    case Workload::OutputHeavy:
      add_output_heavy(graph, tile_count);
      break;
    case Workload::InputHeavy:
      add_input_heavy(graph, tile_count);
      break;
  }
  return graph;
}

// Every binding starts 64 bytes into a page (bindings are whole multiples of 64 bytes and
// follow one another from host offset 64), which fixes how slices cut into pages and packets.
LayoutCounts expected_layout_counts(Workload workload, std::uint32_t tile_count) {
  const std::uint64_t tiles = tile_count;
  switch (workload) {
    case Workload::OutputHeavy: {
      // A slice of 22 pages at page offset 64 touches 23 pages; the data end, 64 bytes past a
      // page boundary, opens one more data page, and the command page follows.
      constexpr std::uint64_t SLICE_PAGES = OUTPUT_HEAVY_SLICE_BYTES / HOST_PAGE_BYTES;
      const std::uint64_t slices = OUTPUT_HEAVY_BINDINGS * tiles;
      return LayoutCounts{.input_transfers = 0,
                          .output_transfers = slices,
                          .pages = slices * SLICE_PAGES + 2,
                          .input_slices = 0,
                          .output_slices = slices * (SLICE_PAGES + 1)};
    }
    case Workload::InputHeavy: {
      // Input slice i lies at host offset 64 + 1024 * i: every fourth one crosses a page, into
      // two host slices and two packets. The command read comes first. The inputs, the larger
      // direction, end 64 bytes past a page boundary.
      const std::uint64_t slices = INPUT_HEAVY_BINDINGS * tiles;
      const std::uint64_t crossing = slices / 4;
      constexpr std::uint64_t INPUT_PAGES_PER_TILE =
          INPUT_HEAVY_BINDINGS * INPUT_HEAVY_SLICE_BYTES / HOST_PAGE_BYTES;
      // An 8 KiB output slice at page offset 64 touches three pages.
      constexpr std::uint64_t OUTPUT_SLICE_PAGES = INPUT_HEAVY_OUTPUT_BYTES / HOST_PAGE_BYTES + 1;
      return LayoutCounts{.input_transfers = 1 + slices + crossing,
                          .output_transfers = tiles,
                          .pages = INPUT_PAGES_PER_TILE * tiles + 2,
                          .input_slices = slices + crossing,
                          .output_slices = OUTPUT_SLICE_PAGES * tiles};
    }
  }
  return {};
}

LayoutCounts layout_counts(const vorelk_runtime::HostLayout& layout) {
  LayoutCounts counts{.input_transfers = layout.inputs.size(),
                      .output_transfers = layout.outputs.size(),
                      .pages = layout.protocol.pages.size(),
                      .input_slices = 0,
                      .output_slices = 0};
  for (const auto& call : layout.protocol.calls) {
    counts.input_slices += call.inputs.size();
    counts.output_slices += call.outputs.size();
  }
  return counts;
}

}  // namespace vorelk_workloads
