#include "vorelk/runtime/layout_sources.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {

// Found by the test framework next to the record it prints.
void PrintTo(const RegionSliceSource& source, std::ostream* out) {
  *out << "{binding " << source.binding << ", region slice " << source.region_slice
       << ", host slices " << source.host_slices.first << "+" << source.host_slices.count
       << ", transfers " << source.transfers.first << "+" << source.transfers.count << "}";
}

namespace {

using namespace test_support;
using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

// Two input bindings, the second's slices out of file order and one of them across a page, and
// one output binding of two slices.
TEST(LayoutSources, NameTheRegionSliceOfEveryHostSliceAndTransfer) {
  const ExecutableGraph graph =
      test_support::graph({binding({region(0, 0x53000, 0, 2048)}),
                           binding({region(2, 0x50000, 4096, 256), region(1, 0x52000, 0, 4096)})},
                          {binding({region(5, 0x53000, 0, 64), region(6, 0x53000, 64, 4096)})});
  const auto layout = build_host_layout(graph);
  ASSERT_TRUE(layout.has_value()) << layout.error();
  const auto sources = layout_sources(graph, *layout);
  ASSERT_TRUE(sources.has_value()) << sources.error();
  // Inputs: binding 0 at host 0x40 (2048 bytes: 2 packets, 1 page); binding 1 at 0x840, its
  // slice 0 at file 4096 + 0x840 = 0x1840 (256 bytes, 1 packet), its slice 1 from 0x840 across
  // the page at 0x1000 (4096 bytes: 2 host slices, 5 packets of at most 1024 bytes on the page
  // cut). The command read is input transfer 0.
  const std::vector<RegionSliceSource> inputs = {
      {0, 0, {0, 1}, {1, 2}}, {1, 0, {1, 1}, {3, 1}}, {1, 1, {2, 2}, {4, 5}}};
  const std::vector<RegionSliceSource> outputs = {{0, 0, {0, 1}, {0, 1}}, {0, 1, {1, 2}, {1, 1}}};
  EXPECT_EQ(sources->inputs, inputs);
  EXPECT_EQ(sources->outputs, outputs);
}

TEST(LayoutSources, EmptyGraphHasNoSources) {
  const auto sources = layout_sources(ExecutableGraph{}, HostLayout{});
  ASSERT_TRUE(sources.has_value());
  EXPECT_TRUE(sources->inputs.empty());
  EXPECT_TRUE(sources->outputs.empty());
}

// A layout read against a graph it was not built from is refused, not misattributed.
TEST(LayoutSources, LayoutOfAnotherGraphIsRefused) {
  const ExecutableGraph built_from =
      test_support::graph({binding({region(0, 0x53000, 0, 2048)})}, {});
  const auto layout = build_host_layout(built_from);
  ASSERT_TRUE(layout.has_value());
  const ExecutableGraph others[] = {
      test_support::graph({binding({region(0, 0x53000, 0, 1024)})}, {}),
      test_support::graph({binding({region(1, 0x53000, 0, 2048)})}, {}),
      test_support::graph({binding({region(0, 0x53000, 64, 2048)})}, {}),
      test_support::graph({binding({region(0, 0x53000, 0, 2048)})},
                          {binding({region(0, 0x53000, 0, 64)})}),
      test_support::graph({}, {binding({region(0, 0x53000, 0, 2048)})}),
  };
  for (const ExecutableGraph& other : others) {
    const auto sources = layout_sources(other, *layout);
    ASSERT_FALSE(sources.has_value());
    EXPECT_EQ(sources.error().message(), "host layout does not match its graph");
  }
}

// Random graphs of a few bindings, region slices in and out of file order, some overlapping,
// some spread over many pages; those that build are checked.
class SmallGraphs {
 public:
  explicit SmallGraphs(std::uint64_t seed) : rng_(seed) {}

  ExecutableGraph next() { return test_support::graph(bindings(true), bindings(false)); }

 private:
  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }

  std::vector<Binding> bindings(bool to_tile) {
    std::vector<Binding> result(pick(0, 3));
    for (Binding& b : result) {
      b.name = "b";
      std::uint64_t file_offset = 0;
      for (std::uint64_t count = pick(0, 4); count > 0; --count) {
        RegionSlice slice;
        slice.tile = static_cast<std::uint32_t>(pick(0, 2047));
        // Inputs: in the tile's host-read window on the 32-byte grid, at file offsets on the
        // 64-byte grid; outputs anywhere a send reaches.
        slice.size = to_tile ? 32 * pick(1, 128) : 4 * pick(1, 20000);
        slice.tile_address = static_cast<std::uint32_t>(
            to_tile ? 0x50000 + 32 * pick(0, (0x4000 - slice.size) / 32) : 4 * pick(0, 0x30000));
        file_offset += 64 * pick(0, 200);
        slice.file_offset = pick(0, 9) == 0 ? 64 * pick(0, 100) : file_offset;
        file_offset += slice.size;
        b.slices.push_back(slice);
      }
    }
    return result;
  }

  std::mt19937_64 rng_;
};

// Checks the sources of one direction against the layout without the rules that made them:
// the runs tile the host slices and transfers in order; a region slice's host slices cover its
// stretch of the direction's file and its transfers its bytes in its tile, both from the same
// host offset on.
void expect_sources_hold(const std::vector<Binding>& bindings,
                         const std::vector<RegionSliceSource>& sources,
                         const std::vector<HostSlice>& slices,
                         const std::vector<HostTransfer>& transfers, std::size_t first_transfer,
                         HostDirection direction) {
  std::size_t next = 0;
  std::size_t slice_end = 0;
  std::size_t transfer_end = first_transfer;
  std::uint64_t file_start = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t r = 0; r < bindings[b].slices.size(); ++r, ++next) {
      ASSERT_LT(next, sources.size());
      const RegionSliceSource& source = sources[next];
      const RegionSlice& region = bindings[b].slices[r];
      SCOPED_TRACE(::testing::PrintToString(source));
      EXPECT_EQ(source.binding, b);
      EXPECT_EQ(source.region_slice, r);
      ASSERT_EQ(source.host_slices.first, slice_end);
      ASSERT_EQ(source.transfers.first, transfer_end);
      slice_end += source.host_slices.count;
      transfer_end += source.transfers.count;
      ASSERT_LE(slice_end, slices.size());
      ASSERT_LE(transfer_end, transfers.size());

      std::uint64_t file_offset = file_start + region.file_offset;
      ASSERT_GT(source.host_slices.count, 0U);
      const HostSlice& first_slice = slices[source.host_slices.first];
      const std::uint64_t host_offset = first_slice.page * 4096ULL + first_slice.page_offset;
      for (std::size_t at = source.host_slices.first; at < slice_end; ++at) {
        EXPECT_EQ(slices[at].file_offset, file_offset);
        EXPECT_EQ(slices[at].page * 4096ULL + slices[at].page_offset,
                  host_offset + (file_offset - file_start - region.file_offset));
        file_offset += slices[at].size;
      }
      EXPECT_EQ(file_offset, file_start + region.file_offset + region.size);

      std::uint64_t moved = 0;
      for (std::size_t at = source.transfers.first; at < transfer_end; ++at) {
        const HostTransfer& transfer = transfers[at];
        EXPECT_EQ(transfer.direction, direction);
        EXPECT_EQ(transfer.physical_tile, region.tile);
        EXPECT_EQ(transfer.tile_address, region.tile_address + moved);
        EXPECT_EQ(transfer.host_offset, host_offset + moved);
        moved += transfer.bytes;
      }
      EXPECT_EQ(moved, region.size);
    }
    file_start += binding_size(bindings[b]).value();
  }
  EXPECT_EQ(next, sources.size());
  EXPECT_EQ(slice_end, slices.size());
  EXPECT_EQ(transfer_end, transfers.size());
}

TEST(LayoutSourcesProperties, RandomGraphsThatBuild) {
  SmallGraphs graphs(20240611);
  int built = 0;
  for (int round = 0; round < 1500; ++round) {
    const ExecutableGraph graph = graphs.next();
    const auto layout = build_host_layout(graph);
    if (!layout) {
      continue;
    }
    ++built;
    const auto sources = layout_sources(graph, *layout);
    ASSERT_TRUE(sources.has_value()) << "round " << round << ": " << sources.error();
    const bool has_call = !layout->protocol.calls.empty();
    const std::vector<HostSlice> none;
    const std::size_t command_reads = graph.host_inputs.empty() ? 0 : 1;
    SCOPED_TRACE("round " + std::to_string(round));
    expect_sources_hold(graph.host_inputs, sources->inputs,
                        has_call ? layout->protocol.calls.front().inputs : none, layout->inputs,
                        command_reads, HostDirection::ToTile);
    expect_sources_hold(graph.host_outputs, sources->outputs,
                        has_call ? layout->protocol.calls.front().outputs : none, layout->outputs,
                        0, HostDirection::ToHost);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
  EXPECT_GT(built, 500);  // the generator must mostly make graphs that build
}

}  // namespace
}  // namespace vorelk_runtime
