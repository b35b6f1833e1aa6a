#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "executable_layout.hpp"
#include "layout_test_support.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {
namespace {

using namespace test_support;
using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t PAGE = 4096;
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Every message a failed build may carry: the runtime's fixed texts, the narrowing, and the
// messages of the exchange errors that planning raises.
const std::set<std::string> FAILURE_MESSAGES = {
    "binding size overflow",
    "host slice offset overflow",
    "host file offset overflow",
    "command page offset overflow",
    "host input size overflow",
    "host output size overflow",
    "host phase count overflow",
    "out of range integral type conversion attempted",
    "host exchange address or length is not encodable",
    "exchange schedule is not encodable: send instruction operand",
};

// Random graphs: a few bindings per direction with a few region slices each, mostly valid, some
// out of file order, overlapping or empty, and in some graphs invalid tiles, misaligned
// addresses or offsets, and ends beyond the layout's limits. A quarter of the graphs are drawn at
// device scale: file offsets log-uniform up to 512 MiB, and output slices up to the 1 MiB a
// tile's sends reach, so that faults that appear only far into a file show. Some bindings are
// sharded, as a compiler lays a tensor over many tiles: up to 300 slices of one size back to
// back in the file, sometimes with one slice out of step or out of the tiles' reach.
class GraphGenerator {
 public:
  // With `assembly_faults`, the faults are mostly those that only assembling a transfer meets.
  explicit GraphGenerator(std::uint64_t seed, bool assembly_faults = false)
      : rng_(seed), assembly_faults_(assembly_faults) {}

  ExecutableGraph next() {
    faulty_ = chance(30);
    large_ = chance(25);
    auto inputs = bindings(/*to_tile=*/true);
    return graph(std::move(inputs), bindings(/*to_tile=*/false));
  }

 private:
  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }
  bool chance(std::uint64_t percent) { return pick(0, 99) < percent; }
  // From 1 to 2^bits, every power of two as likely as the next.
  std::uint64_t log_uniform(std::uint64_t bits) {
    const std::uint64_t magnitude = pick(0, bits);
    return pick(magnitude == 0 ? 1 : (std::uint64_t{1} << (magnitude - 1)) + 1,
                std::uint64_t{1} << magnitude);
  }

  std::vector<Binding> bindings(bool to_tile) {
    std::vector<Binding> result(pick(0, 3));
    for (Binding& b : result) {
      if (chance(20)) {
        b = sharded_binding(to_tile);
        continue;
      }
      b = binding({});
      const std::uint64_t count = pick(0, 3);
      for (std::uint64_t i = 0; i < count; ++i) {
        b.slices.push_back(faulty_ && chance(assembly_faults_ ? 40 : 15) ? faulty_region()
                           : large_                                      ? large_region(to_tile)
                                                                         : valid_region());
      }
    }
    return result;
  }

  // Slices of one size (mostly whole 64-byte units up to a Long packet) following one another
  // from a file offset (mostly on the 64-byte grid), each on its own tile; one slice in five
  // bindings is moved or resized, and a faulty graph may hold a faulty slice.
  Binding sharded_binding(bool to_tile) {
    Binding b = binding({});
    const std::uint64_t count = pick(1, 300);
    const std::uint64_t size = chance(80) ? 64 * pick(1, 16) : 4 * pick(1, 1100);
    std::uint64_t file_offset = chance(80) ? 64 * pick(0, 200) : 4 * pick(0, 3000);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto tile = static_cast<std::uint32_t>(i % 2048);
      const auto tile_address = static_cast<std::uint32_t>(to_tile ? 0x50000 + 32 * pick(0, 127)
                                                                   : 0x60000 + 4 * pick(0, 1000));
      b.slices.push_back(region(tile, tile_address, file_offset, size));
      file_offset += size;
    }
    if (chance(25)) {
      RegionSlice& odd = b.slices[pick(0, count - 1)];
      switch (pick(0, 3)) {
        case 0:
          odd.file_offset += 64 * pick(1, 3);
          break;
        case 1:
          odd.size += 64;
          break;
        case 2:
          // Still in step, but past the window's end or on a tile a read cannot name.
          odd.tile_address = static_cast<std::uint32_t>(0x54000 - 32 * pick(0, 4));
          break;
        default:
          odd.tile = static_cast<std::uint32_t>(pick(2048, 4095));
          break;
      }
    }
    if (faulty_ && chance(30)) {
      b.slices[pick(0, count - 1)] = faulty_region();
    }
    return b;
  }

  // Plans in both directions: 32-byte aligned tile addresses low in the exchange window and
  // 32-byte aligned file offsets.
  RegionSlice valid_region() {
    return region(static_cast<std::uint32_t>(pick(0, 7)),
                  static_cast<std::uint32_t>(0x50000 + 32 * pick(0, 127)), 32 * pick(0, 200),
                  4 * pick(1, 1500));
  }

  // At device scale, on the 32-byte grid: anywhere in the first 512 MiB of the file; an input
  // slice as small as the exchange window needs, an output slice of up to 1 MiB that ends
  // within the tile's first MiB.
  RegionSlice large_region(bool to_tile) {
    const std::uint64_t file_offset = 32 * (log_uniform(24) - 1);
    if (to_tile) {
      return region(static_cast<std::uint32_t>(pick(0, 2047)),
                    static_cast<std::uint32_t>(0x50000 + 32 * pick(0, 127)), file_offset,
                    4 * pick(1, 1500));
    }
    const std::uint64_t size = 4 * log_uniform(18);
    const std::uint64_t tile_address = 4 * pick(0, (0x100000 - size) / 4);
    return region(static_cast<std::uint32_t>(pick(0, 2047)),
                  static_cast<std::uint32_t>(tile_address), file_offset, size);
  }

  RegionSlice faulty_region() {
    RegionSlice r = valid_region();
    switch (assembly_faults_ && chance(80) ? pick(8, 10) : pick(0, 11)) {
      case 0:
        r.tile = static_cast<std::uint32_t>(pick(4095, 70000));
        break;
      case 1:
        r.tile_address += 4;  // off the 32-byte grid: refused to-tile only
        break;
      case 2:
        r.file_offset += 4 * pick(1, 7);  // host offset off the 32-byte grid
        break;
      case 3:
        r.size = chance(50) ? 0 : pick(1, 6000);
        break;
      case 4:
        r.tile_address = static_cast<std::uint32_t>(0x53000 + 32 * pick(0, 127));  // runs out
        break;
      case 5:
        r.file_offset = 0xFFFFF000 - 64 * pick(0, 3);  // near the host limit
        r.size = 64 * pick(1, 4);
        break;
      case 6:
        r.file_offset = U64_MAX - pick(0, 8192);
        break;
      case 7:
        r.size = U32_MAX + pick(1, 64);
        break;
      case 8:
        r.tile = static_cast<std::uint32_t>(pick(2040, 2056));  // beyond 2047: no close header
        break;
      case 9:
        // Around the reach of a send: to-host data must end by 0x100000.
        r.tile_address = static_cast<std::uint32_t>(0x100000 - 4 * pick(0, 300) + 4 * pick(0, 3));
        break;
      case 10:
        // A data end around 0x20000000, where the command read's Short packet stops reaching.
        r.file_offset = 0x20000000 - 4096 * pick(0, 2) - 4 * pick(15, 40);
        r.size = 4;
        break;
      default:
        r.file_offset = 4 * pick(0, 3000);  // any 4-byte aligned offset
        break;
    }
    return r;
  }

  std::mt19937_64 rng_;
  bool assembly_faults_;
  bool faulty_ = false;
  bool large_ = false;
};

// Where a binding lies, as the test works it out on its own.
struct PlacedBinding {
  std::uint64_t host_base = 0;
  std::uint64_t file_start = 0;
};

// The test's own model of a direction's placement: bases rounded up to 64 from host offset 64,
// files back to back from 0. Returns the first failure of sizing, if any.
std::optional<std::string> place(const std::vector<Binding>& bindings,
                                 std::vector<PlacedBinding>& placed, std::uint64_t& host_end) {
  std::uint64_t cursor = 64;
  std::uint64_t file = 0;
  for (const Binding& b : bindings) {
    std::uint64_t size = 0;
    for (const RegionSlice& r : b.slices) {
      if (r.file_offset > U64_MAX - r.size) {
        return "binding size overflow";
      }
      size = std::max(size, r.file_offset + r.size);
    }
    const std::uint64_t base = (cursor + 63) / 64 * 64;
    if (size > U32_MAX || base + size > U32_MAX) {
      return "out of range integral type conversion attempted";
    }
    placed.push_back({base, file});
    cursor = base + size;
    file += size;
  }
  host_end = cursor;
  return std::nullopt;
}

// The first failure of planning the region slices of one direction, in order, if any.
std::optional<std::string> first_planning_failure(const std::vector<Binding>& bindings,
                                                  const std::vector<PlacedBinding>& placed,
                                                  bool to_tile) {
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    for (const RegionSlice& r : bindings[i].slices) {
      if (r.tile > 0xFFFF || r.size > U32_MAX) {
        return "out of range integral type conversion attempted";
      }
      const auto host = static_cast<std::uint32_t>(placed[i].host_base + r.file_offset);
      const auto tile = static_cast<std::uint16_t>(r.tile);
      const auto bytes = static_cast<std::uint32_t>(r.size);
      const auto plan = to_tile
                            ? vorelk_exchange::plan_host_to_tile(tile, r.tile_address, host, bytes)
                            : vorelk_exchange::plan_tile_to_host(tile, r.tile_address, host, bytes);
      if (!plan) {
        return plan.error().message();
      }
    }
  }
  return std::nullopt;
}

// Checks that the host slices from `next` on cover the region slice `r` of a binding placed at
// `placed`: exactly its bytes, page by page in ascending host order, with contiguous file
// offsets. Advances `next` past them.
void expect_covers(const std::vector<HostSlice>& slices, std::size_t& next, const RegionSlice& r,
                   const PlacedBinding& placed) {
  std::uint64_t host = placed.host_base + r.file_offset;
  std::uint64_t file = placed.file_start + r.file_offset;
  std::uint64_t left = r.size;
  while (left > 0) {
    ASSERT_LT(next, slices.size()) << "host slices end inside a region slice";
    const HostSlice& s = slices[next++];
    EXPECT_EQ(std::uint64_t{s.page} * PAGE + s.page_offset, host);
    EXPECT_EQ(s.file_offset, file);
    EXPECT_LE(s.size, left);
    if (s.size > left || s.size == 0) {
      return;
    }
    host += s.size;
    file += s.size;
    left -= s.size;
  }
}

// The properties every successfully built layout has.
void expect_layout_properties(const ExecutableGraph& g, const HostLayout& layout) {
  std::vector<PlacedBinding> inputs_placed;
  std::vector<PlacedBinding> outputs_placed;
  std::uint64_t input_end = 0;
  std::uint64_t output_end = 0;
  ASSERT_EQ(place(g.host_inputs, inputs_placed, input_end), std::nullopt);
  ASSERT_EQ(place(g.host_outputs, outputs_placed, output_end), std::nullopt);

  // Pages: D data pages and the command page D, attached first.
  const std::uint64_t data_pages =
      std::max<std::uint64_t>(1, (std::max(input_end, output_end) + PAGE - 1) / PAGE);
  const auto& protocol = layout.protocol;
  ASSERT_EQ(protocol.pages.size(), data_pages + 1);
  for (std::size_t i = 0; i < protocol.pages.size(); ++i) {
    EXPECT_EQ(protocol.pages[i].index, i);
    EXPECT_EQ(protocol.pages[i].size, PAGE);
  }
  EXPECT_EQ(protocol.command_page, data_pages);
  ASSERT_EQ(protocol.attach_order.size(), data_pages + 1);
  EXPECT_EQ(protocol.attach_order[0], data_pages);
  for (std::size_t i = 1; i < protocol.attach_order.size(); ++i) {
    EXPECT_EQ(protocol.attach_order[i], i - 1);
  }
  EXPECT_EQ(protocol.startup_mark, 23u);
  EXPECT_EQ(protocol.command_offset, 0u);
  ASSERT_EQ(protocol.calls.size(), 1u);
  const auto& call = protocol.calls[0];
  EXPECT_EQ(call.name, "graph");
  EXPECT_EQ(call.command, 0u);
  EXPECT_EQ(call.phases, layout.inputs.size() + 1 + layout.outputs.size());

  // Every slice holds at least one byte within one data page, past the first 64 bytes.
  for (const auto* slices : {&call.inputs, &call.outputs}) {
    for (const HostSlice& s : *slices) {
      EXPECT_GE(s.size, 1u);
      EXPECT_LE(s.page_offset + s.size, PAGE);
      EXPECT_LT(s.page, protocol.command_page);
      if (s.page == 0) {
        EXPECT_GE(s.page_offset, 64u);
      }
    }
  }

  // Host slices by binding, region slice and page; transfers by binding, region slice, chunk.
  std::size_t next_slice = 0;
  std::size_t next_transfer = 0;
  if (!g.host_inputs.empty()) {
    ASSERT_FALSE(layout.inputs.empty());
    EXPECT_EQ(layout.inputs[0], command_read(static_cast<std::uint32_t>(data_pages * PAGE)));
    next_transfer = 1;
  }
  for (std::size_t b = 0; b < g.host_inputs.size(); ++b) {
    for (const RegionSlice& r : g.host_inputs[b].slices) {
      expect_covers(call.inputs, next_slice, r, inputs_placed[b]);
      const auto host = static_cast<std::uint32_t>(inputs_placed[b].host_base + r.file_offset);
      const auto chunks =
          vorelk_exchange::plan_host_to_tile(static_cast<std::uint16_t>(r.tile), r.tile_address,
                                             host, static_cast<std::uint32_t>(r.size));
      ASSERT_TRUE(chunks.has_value());
      std::uint64_t moved = 0;
      for (const auto& chunk : *chunks) {
        ASSERT_LT(next_transfer, layout.inputs.size());
        const HostTransfer& t = layout.inputs[next_transfer++];
        EXPECT_EQ(t, to_tile(static_cast<std::uint16_t>(r.tile), chunk.tile_address,
                             chunk.host_offset, chunk.bytes));
        EXPECT_EQ(t.host_offset / PAGE, (std::uint64_t{t.host_offset} + t.bytes - 1) / PAGE);
        moved += t.bytes;
      }
      EXPECT_EQ(moved, r.size);
    }
  }
  EXPECT_EQ(next_slice, call.inputs.size());
  EXPECT_EQ(next_transfer, layout.inputs.size());

  next_slice = 0;
  next_transfer = 0;
  for (std::size_t b = 0; b < g.host_outputs.size(); ++b) {
    for (const RegionSlice& r : g.host_outputs[b].slices) {
      expect_covers(call.outputs, next_slice, r, outputs_placed[b]);
      ASSERT_LT(next_transfer, layout.outputs.size());
      EXPECT_EQ(layout.outputs[next_transfer++],
                to_host(static_cast<std::uint16_t>(r.tile), r.tile_address,
                        static_cast<std::uint32_t>(outputs_placed[b].host_base + r.file_offset),
                        static_cast<std::uint32_t>(r.size)));
    }
  }
  EXPECT_EQ(next_slice, call.outputs.size());
  EXPECT_EQ(next_transfer, layout.outputs.size());

  // Counted before they were filled: no sequence holds more room than it uses.
  EXPECT_EQ(layout.inputs.capacity(), layout.inputs.size());
  EXPECT_EQ(layout.outputs.capacity(), layout.outputs.size());
  EXPECT_EQ(call.inputs.capacity(), call.inputs.size());
  EXPECT_EQ(call.outputs.capacity(), call.outputs.size());
  EXPECT_EQ(protocol.pages.capacity(), protocol.pages.size());
  EXPECT_EQ(protocol.attach_order.capacity(), protocol.attach_order.size());
}

// The first error of assembling the complete program of each transfer at the runtime's fixed
// addresses, in order: the plain form of the builder's last step.
std::optional<RuntimeError> first_assembly_failure(const std::vector<HostTransfer>& transfers) {
  for (const HostTransfer& t : transfers) {
    const auto program = assemble_host_program(t, HostProgramRole::Complete, HOST_PACKET_ADDRESS,
                                               HOST_COMMAND_ADDRESS, HOST_ZERO_READ_ADDRESS);
    if (!program) {
      return program.error();
    }
  }
  return std::nullopt;
}

// The failure the test's model expects for the graph, in the builder's order: sizing of inputs
// and outputs, the command page, then planning of inputs and outputs.
std::optional<std::string> expected_failure(const ExecutableGraph& g) {
  if (g.host_inputs.empty() && g.host_outputs.empty()) {
    return std::nullopt;
  }
  std::vector<PlacedBinding> inputs_placed;
  std::vector<PlacedBinding> outputs_placed;
  std::uint64_t input_end = 0;
  std::uint64_t output_end = 0;
  if (auto failure = place(g.host_inputs, inputs_placed, input_end)) {
    return failure;
  }
  if (auto failure = place(g.host_outputs, outputs_placed, output_end)) {
    return failure;
  }
  const std::uint64_t data_pages = (std::max({input_end, output_end, PAGE}) + PAGE - 1) / PAGE;
  if (data_pages * PAGE > U32_MAX) {
    return "command page offset overflow";
  }
  if (auto failure = first_planning_failure(g.host_inputs, inputs_placed, true)) {
    return failure;
  }
  if (auto failure = first_planning_failure(g.host_outputs, outputs_placed, false)) {
    return failure;
  }

  // Last, the transfers in layout order, each assembled the plain way.
  std::vector<HostTransfer> transfers;
  if (!g.host_inputs.empty()) {
    transfers.push_back(command_read(static_cast<std::uint32_t>(data_pages * PAGE)));
  }
  for (std::size_t b = 0; b < g.host_inputs.size(); ++b) {
    for (const RegionSlice& r : g.host_inputs[b].slices) {
      const auto tile = static_cast<std::uint16_t>(r.tile);
      const auto chunks = vorelk_exchange::plan_host_to_tile(
          tile, r.tile_address,
          static_cast<std::uint32_t>(inputs_placed[b].host_base + r.file_offset),
          static_cast<std::uint32_t>(r.size));
      for (const auto& chunk : *chunks) {
        transfers.push_back(to_tile(tile, chunk.tile_address, chunk.host_offset, chunk.bytes));
      }
    }
  }
  for (std::size_t b = 0; b < g.host_outputs.size(); ++b) {
    for (const RegionSlice& r : g.host_outputs[b].slices) {
      transfers.push_back(
          to_host(static_cast<std::uint16_t>(r.tile), r.tile_address,
                  static_cast<std::uint32_t>(outputs_placed[b].host_base + r.file_offset),
                  static_cast<std::uint32_t>(r.size)));
    }
  }
  if (auto failure = first_assembly_failure(transfers)) {
    return failure->message();
  }
  return std::nullopt;
}

TEST(BuildHostLayoutProperties, RandomGraphs) {
  GraphGenerator generator(0x7665726C6B5EEDull);
  int built = 0;
  int failed = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const ExecutableGraph g = generator.next();
    const auto layout = build_host_layout(g);
    const auto expected = expected_failure(g);
    if (layout) {
      ++built;
      EXPECT_EQ(expected, std::nullopt);
      if (g.host_inputs.empty() && g.host_outputs.empty()) {
        EXPECT_EQ(*layout, HostLayout{});
      } else {
        expect_layout_properties(g, *layout);
      }
      EXPECT_EQ(build_host_layout(g), layout) << "the same graph must give the same layout";
    } else {
      ++failed;
      EXPECT_TRUE(FAILURE_MESSAGES.contains(layout.error().message())) << layout.error().message();
      EXPECT_EQ(std::optional(layout.error().message()), expected);
    }
    if (::testing::Test::HasFailure()) {
      break;  // one reported graph is enough to debug
    }
  }
  // Both outcomes must be well represented, or the properties above prove little.
  EXPECT_GT(built, 1000);
  EXPECT_GT(failed, 200);
}

// The builder's last step decides in constant time per transfer what assembling every transfer
// would give; on the layouts of random graphs it agrees with assembling them, error included.
TEST(BuildHostLayoutProperties, TransferCheckAgreesWithAssembly) {
  GraphGenerator generator(0x6173736D626C65ull, /*assembly_faults=*/true);
  int refused = 0;
  int layouts = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const ExecutableGraph g = generator.next();
    const auto laid_out = detail::lay_out_host_memory(g);
    if (!laid_out) {
      EXPECT_EQ(build_host_layout(g), laid_out);
      continue;
    }
    ++layouts;
    std::vector<HostTransfer> transfers = laid_out->inputs;
    transfers.insert(transfers.end(), laid_out->outputs.begin(), laid_out->outputs.end());
    const auto reference = first_assembly_failure(transfers);
    const auto checked = detail::check_transfers_assemble(*laid_out);
    if (reference) {
      ++refused;
      EXPECT_EQ(checked, std::unexpected(*reference));
      EXPECT_EQ(build_host_layout(g), std::unexpected(*reference));
    } else {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
      EXPECT_EQ(build_host_layout(g), laid_out);
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(layouts, 1500);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace vorelk_runtime
