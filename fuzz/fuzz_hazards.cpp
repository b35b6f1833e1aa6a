// The runtime's hazard pass against the virtual device on arbitrary graphs: wherever the slices
// lie (pulled, as the input says, onto the command word, the program area and one another), the
// hazards are the run's PlaceOverwritten damage record for record, in the mode and with the fill
// the input picks, and a layout without hazards runs intact.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "fuzz_check.hpp"
#include "graph_reader.hpp"
#include "hazard_damage.hpp"
#include "outcome_counts.hpp"
#include "vorelk/device.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace dv = vorelk_device;
namespace rt = vorelk_runtime;
using fuzz_support::ByteReader;
using fuzz_support::OutcomeCounts;

// Runs stay small: a graph of more region slice bytes than this (256 KiB) is not run.
constexpr std::uint64_t MAX_RUN_BYTES = 1 << 18;

// Moves some slices onto what the programs write and onto each other's bytes: the command word,
// the packet area, a little before or after either, or the start of an earlier slice.
void crowd(ByteReader& in, rt::ExecutableGraph& graph) {
  std::vector<vorelk_package::RegionSlice> placed;
  for (auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
    const bool input = bindings == &graph.host_inputs;
    for (vorelk_package::Binding& binding : *bindings) {
      for (vorelk_package::RegionSlice& slice : binding.slices) {
        switch (in.below(4)) {
          case 0:
            break;
          case 1:
            slice.tile_address = in.pick<std::uint32_t>({0x50000, 0x50160, 0x50178, 0x501B0});
            break;
          case 2:
            if (!placed.empty()) {
              const auto& other = placed[in.below(static_cast<std::uint32_t>(placed.size()))];
              slice.tile = other.tile;
              slice.tile_address = other.tile_address + 32 * in.below(8);
            }
            break;
          default:
            slice.tile = in.below(3);
            break;
        }
        const std::uint32_t unit = input ? 32 : 4;
        slice.tile_address = slice.tile_address / unit * unit;
        placed.push_back(slice);
      }
    }
  }
}

std::uint64_t slice_bytes(const rt::ExecutableGraph& graph) {
  std::uint64_t bytes = 0;
  for (const auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
    for (const auto& binding : *bindings) {
      for (const auto& slice : binding.slices) {
        bytes += std::min<std::uint64_t>(slice.size, MAX_RUN_BYTES + 1);
      }
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  rt::ExecutableGraph graph = fuzz_support::read_graph(in);
  crowd(in, graph);
  const fuzz_support::InputDescription input([&] { return fuzz_support::describe_graph(graph); });
  if (slice_bytes(graph) > MAX_RUN_BYTES) {
    OutcomeCounts::count("too large to run");
    return 0;
  }
  const auto layout = rt::build_host_layout(graph);
  if (!layout) {
    OutcomeCounts::count("refused");
    return 0;
  }
  const rt::ProgramMode mode{.split = in.boolean(),
                             .coordinator_tile = static_cast<std::uint16_t>(in.below(4))};
  const auto hazards = rt::find_layout_hazards(graph, *layout, rt::FIXED_HOST_TILE_ADDRESSES, mode);
  FUZZ_CHECK(hazards.has_value());
  // Every range of a hazard is a non-empty part of its place's memory.
  for (const rt::LayoutHazard& hazard : hazards->hazards) {
    FUZZ_CHECK(hazard.begin < hazard.end);
  }

  auto memory = rt::HostMemory::for_layout(*layout);
  FUZZ_CHECK(memory.has_value());
  std::vector<std::vector<std::byte>> files;
  std::uint8_t next = in.u8();
  for (const auto& binding : graph.host_inputs) {
    auto& file = files.emplace_back(*rt::binding_size(binding));
    for (std::byte& b : file) {
      b = static_cast<std::byte>(next);
      next = static_cast<std::uint8_t>(next * 37 + 11);
    }
  }
  const std::vector<std::span<const std::byte>> views(files.begin(), files.end());
  FUZZ_CHECK(rt::stage_inputs(*layout, graph, views, in.u32(), *memory).has_value());
  dv::RunOptions options;
  options.tile_fill = in.boolean() ? dv::TileFill::pattern() : dv::TileFill::zero();
  options.split = mode.split;
  options.coordinator_tile = mode.coordinator_tile;
  const auto report = dv::run_host_exchange(*layout, graph, *memory, options);
  if (!report && report.error().kind == dv::DeviceError::Kind::LayoutMismatch) {
    // A slice past the end of tile memory, which the layout does not judge.
    OutcomeCounts::count("outside the device");
    return 0;
  }
  FUZZ_CHECK(report.has_value());

  const auto expected = dv::test_support::from_hazards(hazards->hazards);
  FUZZ_CHECK(dv::test_support::from_damage(*report, *layout) == expected);
  // Without a hazard every binding arrives byte for byte, and each counts its bytes once.
  if (expected.empty()) {
    FUZZ_CHECK(report->intact());
  }
  for (const auto* results : {&report->inputs, &report->outputs}) {
    for (const dv::BindingResult& result : *results) {
      FUZZ_CHECK(result.intact_bytes <= result.bytes);
    }
  }
  if (expected.empty()) {
    OutcomeCounts::count("no hazard");
  } else {
    OutcomeCounts::count(mode.split ? "hazards, split" : "hazards, complete");
  }
  return 0;
}
