// The device workloads of the benchmarks: their graphs, the counts of their layouts in closed
// form, and the measures and write bounds of what the benchmarks produce from them.

#include "device_workloads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "result_measures.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"
#include "write_bound.hpp"

namespace vorelk_workloads {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCounts and outside the unnamed one. A failed comparison then prints the five counts by
// name instead of the bytes of the struct.
void PrintTo(const LayoutCounts& counts, std::ostream* out) {
  *out << "{input_transfers " << counts.input_transfers << ", output_transfers "
       << counts.output_transfers << ", pages " << counts.pages << ", input_slices "
       << counts.input_slices << ", output_slices " << counts.output_slices << "}";
}

namespace {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;

// Equals SCALE_TILES[0], 1472 / 64. The expected counts below are worked out by hand for 23 tiles,
// so a change here means working them out again.
constexpr std::uint32_t SMALLEST_SCALE = 23;

// Adds slice sizes, not the extents of shapes, in 64 bits. Slices that overlapped would count
// twice.
std::uint64_t total_bytes(const std::vector<Binding>& bindings) {
  std::uint64_t bytes = 0;
  for (const Binding& binding : bindings) {
    for (const RegionSlice& slice : binding.slices) {
      bytes += slice.size;
    }
  }
  return bytes;
}

// The [start, end) tile address ranges of all slices of `bindings`, by tile, sorted.
std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> tile_ranges(
    const std::vector<Binding>& bindings) {
  // A tile gets an entry with its first slice, so the size of the map is the number of tiles that
  // hold data.
  std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> ranges;
  for (const Binding& binding : bindings) {
    for (const RegionSlice& slice : binding.slices) {
      // The address is widened before the addition, so an end past 32 bits would show as such and
      // not wrap to a small number.
      ranges[slice.tile].emplace_back(slice.tile_address,
                                      std::uint64_t{slice.tile_address} + slice.size);
    }
  }
  // Pairs sort by start and then by end, so callers need only compare neighbours to find an
  // overlap or a gap.
  for (auto& [tile, list] : ranges) {
    std::sort(list.begin(), list.end());
  }
  return ranges;
}

// Builds the layout of a fresh graph. A failure is recorded with EXPECT, since ASSERT returns
// without a value and cannot be used in a function that returns one. The test then goes on with an
// empty layout but is already marked as failed.
vorelk_runtime::HostLayout built_layout(Workload workload, std::uint32_t tiles) {
  auto layout = vorelk_runtime::build_host_layout(make_workload(workload, tiles));
  EXPECT_TRUE(layout.has_value()) << layout.error().message();
  return layout ? *std::move(layout) : vorelk_runtime::HostLayout{};
}

TEST(DeviceWorkloadsTest, ScalesAreOneSixtyFourthOneEighthAndAllOfTheDevice) {
  // Both divisions leave no remainder: 1472 / 64 = 23 and 1472 / 8 = 184.
  EXPECT_EQ(SCALE_TILES, (std::array<std::uint32_t, 3>{23, 184, 1472}));
}

TEST(DeviceWorkloadsTest, OutputHeavyShardsEightBindingsOverEveryTile) {
  const std::uint32_t tiles = SMALLEST_SCALE;
  const auto graph = make_workload(Workload::OutputHeavy, tiles);
  EXPECT_EQ(graph.schedule.tile_count, 1472);
  EXPECT_TRUE(graph.host_inputs.empty());
  // Asserted, not expected, because the loop below indexes eight bindings.
  ASSERT_EQ(graph.host_outputs.size(), 8u);
  for (std::uint32_t b = 0; b < 8; ++b) {
    const auto& slices = graph.host_outputs[b].slices;
    ASSERT_EQ(slices.size(), tiles);
    for (std::uint32_t t = 0; t < tiles; ++t) {
      // The addresses are written out as numbers, so a changed constant in the header fails here.
      // Binding 2 starts at 0x0E000 + 2 * 90112 = 0x3A000 and ends at 0x50000; binding 3 resumes
      // at 0x51000, which leaves 4 KiB free between them.
      EXPECT_EQ(slices[t], (RegionSlice{.tile = t,
                                        .tile_address =
                                            b < 3 ? 0x0E000 + b * 90112 : 0x51000 + (b - 3) * 90112,
                                        .file_offset = std::uint64_t{t} * 90112,
                                        .size = 90112}))
          << "binding " << b << ", tile " << t;
    }
  }
}

TEST(DeviceWorkloadsTest, OutputHeavySlicesOfOneTileAreDisjointAndEndByOneMebibyte) {
  for (const auto& [tile, ranges] :
       tile_ranges(make_workload(Workload::OutputHeavy, SMALLEST_SCALE).host_outputs)) {
    ASSERT_EQ(ranges.size(), 8u);
    // The bound is i + 1 < size and not i < size - 1, which would wrap for an empty list.
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
      // Equality is allowed because ranges are half-open: binding 0 ends at 0x24000, where binding
      // 1 begins.
      EXPECT_LE(ranges[i].second, ranges[i + 1].first) << "tile " << tile;
    }
    // The list is sorted and disjoint, so its last end is the highest of the tile: 0xA9000 + 90112
    // = 0xBF000.
    EXPECT_LE(ranges.back().second, 0x100000u) << "tile " << tile;
    EXPECT_EQ(ranges.front().first % 4, 0u);
  }
}

TEST(DeviceWorkloadsTest, OutputHeavyReadsAboutOneGibibyteAtFullScale) {
  const auto graph = make_workload(Workload::OutputHeavy, 1472);
  // 8 bindings * 1472 tiles * 90112 bytes.
  EXPECT_EQ(total_bytes(graph.host_outputs), 1'061'158'912u);  // 0.988 GiB
  EXPECT_EQ(graph.host_outputs.back().slices.back().tile, 1471u);
}

TEST(DeviceWorkloadsTest, InputHeavyFillsEveryTilesExchangeWindowAboveItsFirstFourKibibytes) {
  const std::uint32_t tiles = SMALLEST_SCALE;
  const auto graph = make_workload(Workload::InputHeavy, tiles);
  ASSERT_EQ(graph.host_inputs.size(), 12u);
  const auto ranges = tile_ranges(graph.host_inputs);
  ASSERT_EQ(ranges.size(), tiles);
  for (const auto& [tile, list] : ranges) {
    // With exactly `tiles` distinct keys, each below `tiles`, the map covers tiles 0 to 22 with
    // none left out.
    EXPECT_LT(tile, tiles);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front().first, vorelk_exchange::EXCHANGE_ADDRESS_BASE + 0x1000)
        << "tile " << tile;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      // Equality, where the output-heavy test allows gaps. Together with the checks of the first
      // start and the last end, it shows that the 12 KiB from 0x51000 to 0x54000 are covered
      // exactly once.
      EXPECT_EQ(list[i].second, list[i + 1].first) << "tile " << tile;
    }
    EXPECT_EQ(list.back().second, vorelk_exchange::EXCHANGE_ADDRESS_END) << "tile " << tile;
  }
  // The sorted ranges no longer tell which binding they came from, so this loop checks that input
  // b has the b-th KiB of each tile, and its file offsets.
  for (std::uint32_t b = 0; b < 12; ++b) {
    for (std::uint32_t t = 0; t < tiles; ++t) {
      const RegionSlice& slice = graph.host_inputs[b].slices[t];
      EXPECT_EQ(slice.tile, t);
      EXPECT_EQ(slice.tile_address, 0x51000 + b * 1024);
      EXPECT_EQ(slice.file_offset, t * 1024u);
    }
  }
}

TEST(DeviceWorkloadsTest, InputHeavyHasOneOutputOfEightKibibytesPerTile) {
  const std::uint32_t tiles = SMALLEST_SCALE;
  const auto graph = make_workload(Workload::InputHeavy, tiles);
  ASSERT_EQ(graph.host_outputs.size(), 1u);
  const auto& slices = graph.host_outputs[0].slices;
  ASSERT_EQ(slices.size(), tiles);
  for (std::uint32_t t = 0; t < tiles; ++t) {
    EXPECT_EQ(slices[t], (RegionSlice{.tile = t,
                                      .tile_address = 0x40000,
                                      .file_offset = std::uint64_t{t} * 8192,
                                      .size = 8192}));
  }
}

TEST(DeviceWorkloadsTest, InputHeavyWritesSeventeenAndAQuarterMebibytesAtFullScale) {
  const auto graph = make_workload(Workload::InputHeavy, 1472);
  // 12 * 1472 * 1024 = 18,087,936 bytes. 69 << 18 is 69 quarters of a MiB, or 17.25 MiB.
  EXPECT_EQ(total_bytes(graph.host_inputs), 69u << 18);
  EXPECT_EQ(total_bytes(graph.host_outputs), 1472u * 8192);
}

TEST(DeviceWorkloadsTest, SameTileCountGivesTheSameGraph) {
  for (const Workload workload : WORKLOADS) {
    // Two separate calls are compared, so anything carried over from one call to the next would
    // show. Other tests rely on this when they build a graph and its layout from separate calls.
    EXPECT_EQ(make_workload(workload, 184), make_workload(workload, 184))
        << workload_name(workload);
  }
}

TEST(DeviceWorkloadsTest, ClosedFormGivesTheFullScaleCounts) {
  // Checks the formula alone, without building a layout. 8 * 1472 = 11,776 slices give 11,776 * 22
  // + 2 pages and 11,776 * 23 host slices.
  EXPECT_EQ(expected_layout_counts(Workload::OutputHeavy, 1472),
            (LayoutCounts{.input_transfers = 0,
                          .output_transfers = 11'776,
                          .pages = 259'074,
                          .input_slices = 0,
                          .output_slices = 270'848}));
  // 12 * 1472 = 17,664 input slices, of which a quarter, 4416, cross a page: 22,080 pieces, and
  // one more transfer for the command read. Pages are 3 * 1472 + 2.
  EXPECT_EQ(expected_layout_counts(Workload::InputHeavy, 1472),
            (LayoutCounts{.input_transfers = 22'081,
                          .output_transfers = 1472,
                          .pages = 4418,
                          .input_slices = 22'080,
                          .output_slices = 4416}));
}

// 8 * 23 slices of 22 pages at page offset 64, each in 23 host slices; 22 * 184 pages of data,
// one more for the last 64 bytes, and the command page.
TEST(DeviceWorkloadsTest, OutputHeavyLayoutAtSmallestScaleHasTheClosedFormCounts) {
  const auto layout = built_layout(Workload::OutputHeavy, SMALLEST_SCALE);
  const LayoutCounts expected{.input_transfers = 0,
                              .output_transfers = 184,
                              .pages = 4050,
                              .input_slices = 0,
                              .output_slices = 4232};
  EXPECT_EQ(layout_counts(layout), expected);
  // The built layout and the formula are each held against the same hand-worked numbers, so an
  // error common to both cannot pass as agreement.
  EXPECT_EQ(expected_layout_counts(Workload::OutputHeavy, SMALLEST_SCALE), expected);
  // Every page is attached once, the command page included.
  EXPECT_EQ(layout.protocol.attach_order.size(), expected.pages);
}

// 12 * 23 input slices of 1 KiB from host offset 64: every fourth one crosses a page into two
// transfers and two host slices; the command read comes first. 23 output slices of 8 KiB at
// page offset 64 touch three pages each. 3 pages of input per tile, one more, the command page.
TEST(DeviceWorkloadsTest, InputHeavyLayoutAtSmallestScaleHasTheClosedFormCounts) {
  const auto layout = built_layout(Workload::InputHeavy, SMALLEST_SCALE);
  // 276 slices and 69 crossings make 345 host slices, and the command read makes 346 transfers.
  // The 46 pages of output data add nothing to the 71, because the larger direction, the inputs,
  // sets the page count.
  const LayoutCounts expected{.input_transfers = 346,
                              .output_transfers = 23,
                              .pages = 71,
                              .input_slices = 345,
                              .output_slices = 69};
  EXPECT_EQ(layout_counts(layout), expected);
  EXPECT_EQ(expected_layout_counts(Workload::InputHeavy, SMALLEST_SCALE), expected);
}

// Placed as a compiler that keeps the reserved ranges free would: their runs are intact.
TEST(DeviceWorkloadsTest, NoWorkloadHasAHazardInEitherMode) {
  for (const Workload workload : WORKLOADS) {
    // The layout below comes from its own call of make_workload. The two belong together only
    // because equal arguments give equal graphs.
    const auto graph = make_workload(workload, SMALLEST_SCALE);
    const auto layout = built_layout(workload, SMALLEST_SCALE);
    for (const vorelk_runtime::ProgramMode mode :
         {vorelk_runtime::ProgramMode{}, vorelk_runtime::ProgramMode{true, 0}}) {
      const auto found = vorelk_runtime::find_layout_hazards(
          graph, layout, vorelk_runtime::FIXED_HOST_TILE_ADDRESSES, mode);
      // Must stop the test on failure, since the next lines read through the result.
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_TRUE(found->hazards.empty()) << workload_name(workload) << ", split " << mode.split;
      EXPECT_TRUE(found->warnings.empty()) << workload_name(workload);
    }
  }
}

TEST(DeviceWorkloadsTest, ClosedFormMatchesTheBuiltLayoutAtOtherTileCounts) {
  for (const Workload workload : WORKLOADS) {
    // Small and odd counts show that the formula is not fitted to 23 tiles. The quarter of
    // crossing inputs stays whole for each, since 12 * tiles / 4 = 3 * tiles.
    for (const std::uint32_t tiles : {1u, 2u, 3u, 5u, 64u}) {
      EXPECT_EQ(layout_counts(built_layout(workload, tiles)),
                expected_layout_counts(workload, tiles))
          << workload_name(workload) << " at " << tiles << " tiles";
    }
  }
}

// What the program benchmark assembles: every role of every transfer, each program correct.
TEST(DeviceWorkloadsTest, EveryProgramOfTheSmallestScaleAssemblesAndVerifies) {
  for (const Workload workload : WORKLOADS) {
    const auto layout = built_layout(workload, SMALLEST_SCALE);
    std::size_t programs = 0;
    // Iterates over pointers because a braced list of the vectors themselves would copy them.
    for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
      for (const auto& transfer : *transfers) {
        for (const auto role : roles_of(transfer.direction)) {
          const auto program = vorelk_runtime::assemble_host_program(
              transfer, role, vorelk_runtime::HOST_PACKET_ADDRESS,
              vorelk_runtime::HOST_COMMAND_ADDRESS, vorelk_runtime::HOST_ZERO_READ_ADDRESS);
          ASSERT_TRUE(program.has_value()) << program.error().message();
          // Takes the same transfer, role and three addresses as the assembly above; the program
          // is checked against what it was assembled for.
          const auto verified = vorelk_runtime::verify_host_program(
              *program, transfer, role, vorelk_runtime::HOST_PACKET_ADDRESS,
              vorelk_runtime::HOST_COMMAND_ADDRESS, vorelk_runtime::HOST_ZERO_READ_ADDRESS);
          EXPECT_TRUE(verified.has_value()) << verified.error().message();
          ++programs;
        }
      }
    }
    const auto shapes = program_shapes(layout);
    ASSERT_TRUE(shapes.has_value()) << shapes.error().message();
    // One shape per transfer and role. Input-heavy at 23 tiles has 1 program for the command read
    // and 3 for each of the other 345 + 23 transfers, 1105 in all.
    EXPECT_EQ(shapes->size(), programs);
  }
}

TEST(DeviceWorkloadsTest, RolesAreCompleteAloneForACommandReadAndAllThreeOtherwise) {
  using vorelk_runtime::HostDirection;
  using vorelk_runtime::HostProgramRole;
  EXPECT_EQ(roles_of(HostDirection::CommandRead),
            std::vector<HostProgramRole>{HostProgramRole::Complete});
  // The comparison of vectors includes the order, which is also the order of the shapes within a
  // transfer.
  const std::vector<HostProgramRole> all = {HostProgramRole::Complete, HostProgramRole::Coordinator,
                                            HostProgramRole::Source};
  EXPECT_EQ(roles_of(HostDirection::ToTile), all);
  EXPECT_EQ(roles_of(HostDirection::ToHost), all);
}

TEST(DeviceWorkloadsTest, ProgramShapesCountTheWordsOfEachProgramInOrder) {
  // One tile keeps this small while covering a command read, inputs and an output: 1 + 15 * 3 + 3
  // = 49 programs.
  const auto layout = built_layout(Workload::InputHeavy, 1);
  const auto shapes = program_shapes(layout);
  ASSERT_TRUE(shapes.has_value());
  std::vector<ProgramShape> expected;
  std::uint64_t words = 0;
  // Inputs come before outputs, and roles vary fastest. The shapes are compared element by
  // element, so this nesting must match that of program_shapes.
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const auto& transfer : *transfers) {
      for (const auto role : roles_of(transfer.direction)) {
        const auto program = vorelk_runtime::assemble_host_program(
            transfer, role, vorelk_runtime::HOST_PACKET_ADDRESS,
            vorelk_runtime::HOST_COMMAND_ADDRESS, vorelk_runtime::HOST_ZERO_READ_ADDRESS);
        ASSERT_TRUE(program.has_value());
        expected.push_back({program->instructions.size(), program->packet_words.size()});
        // Instruction and packet words both count towards the total that program_words must give.
        words += program->instructions.size() + program->packet_words.size();
      }
    }
  }
  EXPECT_EQ(*shapes, expected);
  EXPECT_EQ(program_words(*shapes), words);
}

TEST(DeviceWorkloadsTest, LayoutShapeRecordsAndBytesCountEveryVector) {
  const auto layout = built_layout(Workload::InputHeavy, 2);
  const LayoutShape shape = layout_shape(layout);
  // 1 + 30 input transfers, 2 outputs, 8 pages, 8 attach entries, one call "graph" of 30
  // input and 6 output host slices.
  EXPECT_EQ(shape,
            (LayoutShape{.inputs = 31,
                         .outputs = 2,
                         .pages = 8,
                         .attach_order = 8,
                         .calls = {CallShape{.name_length = 5, .inputs = 30, .outputs = 6}}}));
  // Each element of each vector is one record, and the call counts as one besides its own slices:
  // 86 in all.
  EXPECT_EQ(layout_records(shape), 31u + 2 + 8 + 8 + 1 + 30 + 6);
  // 33 transfers are 31 inputs and 2 outputs, and 36 host slices are 30 and 6. The name adds its 5
  // characters without a terminator, unlike the heap measure in the next test.
  EXPECT_EQ(layout_record_bytes(shape),
            33 * sizeof(vorelk_runtime::HostTransfer) + 8 * sizeof(vorelk_package::HostPage) +
                8 * sizeof(std::uint32_t) + sizeof(vorelk_package::HostCall) + 5 +
                36 * sizeof(vorelk_package::HostSlice));
}

TEST(DeviceWorkloadsTest, HeapBytesCountCapacitiesAndOnlyStringsOutsideTheirObject) {
  vorelk_runtime::HostLayout layout;
  // Room is reserved but no element added, so a measure that went by size would miss these bytes.
  layout.inputs.reserve(3);
  layout.protocol.attach_order.reserve(7);
  // A name this short is kept inside the string object in the common standard libraries, so it
  // must add no heap bytes of its own.
  layout.protocol.calls.push_back(
      {.name = "graph", .command = 0, .phases = 0, .inputs = {}, .outputs = {}});
  // 100 characters do not fit inside the string object, so this name has its own heap block,
  // counted as its capacity and one byte for the terminator.
  layout.protocol.calls.push_back(
      {.name = std::string(100, 'n'), .command = 0, .phases = 0, .inputs = {}, .outputs = {}});
  layout.protocol.calls[1].outputs.reserve(2);
  const auto& calls = layout.protocol.calls;
  // The expected value reads capacity() instead of using 3, 7 and 2, since reserve may give more
  // than was asked for.
  EXPECT_EQ(layout_heap_bytes(layout),
            layout.inputs.capacity() * sizeof(vorelk_runtime::HostTransfer) +
                layout.protocol.attach_order.capacity() * sizeof(std::uint32_t) +
                calls.capacity() * sizeof(vorelk_package::HostCall) + calls[1].name.capacity() + 1 +
                calls[1].outputs.capacity() * sizeof(vorelk_package::HostSlice));
}

TEST(DeviceWorkloadsTest, LayoutWriteBoundHasTheLayoutsVectorsSizedExactly) {
  for (const Workload workload : WORKLOADS) {
    const auto layout = built_layout(workload, SMALLEST_SCALE);
    const LayoutShape shape = layout_shape(layout);
    // The bound is made from the shape alone, so equal shapes below mean that no count was lost on
    // the way.
    const auto bound = write_layout(shape);
    EXPECT_EQ(layout_shape(bound), shape) << workload_name(workload);
    // Capacity equal to size means no spare room, so the bound allocates no more than its elements
    // need.
    EXPECT_EQ(bound.inputs.capacity(), bound.inputs.size());
    EXPECT_EQ(bound.outputs.capacity(), bound.outputs.size());
    EXPECT_EQ(bound.protocol.pages.capacity(), bound.protocol.pages.size());
    EXPECT_EQ(bound.protocol.attach_order.capacity(), bound.protocol.attach_order.size());
    for (const auto& call : bound.protocol.calls) {
      EXPECT_EQ(call.inputs.capacity(), call.inputs.size());
      EXPECT_EQ(call.outputs.capacity(), call.outputs.size());
    }
  }
}

TEST(DeviceWorkloadsTest, ProgramWriteBoundHasTheProgramsWordCountsExactly) {
  // The cases are an empty program, one without packet words, and one with both kinds.
  for (const ProgramShape shape : {ProgramShape{0, 0}, ProgramShape{7, 0}, ProgramShape{12, 706}}) {
    const auto program = write_program(shape);
    EXPECT_EQ(program.instructions.size(), shape.instruction_words);
    // Growing a vector element by element usually overshoots, so an exact capacity points to
    // storage sized once.
    EXPECT_EQ(program.instructions.capacity(), shape.instruction_words);
    EXPECT_EQ(program.packet_words.size(), shape.packet_words);
    EXPECT_EQ(program.packet_words.capacity(), shape.packet_words);
  }
}

}  // namespace
}  // namespace vorelk_workloads
