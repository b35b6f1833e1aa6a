#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "layout/assembly_check.hpp"
#include "layout/fast_layout.hpp"
#include "layout/plain_layout.hpp"
#include "layout_model.hpp"
#include "layout_test_support.hpp"
#include "random_graphs.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {
namespace {

using namespace test_support;
using layout_model::PlacedBinding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t PAGE = 4096;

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
  const layout_model::LayoutModel model = layout_model::model_layout(g);
  ASSERT_EQ(model.sizing_failure, std::nullopt);
  const std::vector<PlacedBinding>& inputs_placed = model.inputs.bindings;
  const std::vector<PlacedBinding>& outputs_placed = model.outputs.bindings;

  // Pages: D data pages and the command page D, attached first.
  const std::uint64_t data_pages = model.data_pages;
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
}

// Builds the graphs of `generator` with `build` and checks each outcome against the model: a
// built layout has every property of a layout, a refusal is the model's first failure with one
// of the layout's messages. Gives how many were built and how many refused.
template <class Build, class Layout>
std::pair<int, int> expect_model_outcomes(GraphGenerator generator, Build build,
                                          Layout check_built) {
  int built = 0;
  int failed = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const ExecutableGraph g = generator.next();
    const auto layout = build(g);
    const auto expected = layout_model::expected_failure(g, layout_model::model_layout(g));
    if (layout) {
      ++built;
      EXPECT_EQ(expected, std::nullopt);
      if (g.host_inputs.empty() && g.host_outputs.empty()) {
        EXPECT_EQ(*layout, HostLayout{});
      } else {
        expect_layout_properties(g, *layout);
        check_built(*layout);
      }
      EXPECT_EQ(build(g), layout) << "the same graph must give the same layout";
    } else {
      ++failed;
      EXPECT_TRUE(layout_model::FAILURE_MESSAGES.contains(layout.error().message()))
          << layout.error().message();
      EXPECT_EQ(std::optional(layout.error().message()), expected);
    }
    if (::testing::Test::HasFailure()) {
      break;  // one reported graph is enough to debug
    }
  }
  return {built, failed};
}

TEST(BuildHostLayoutProperties, RandomGraphs) {
  const auto [built, failed] =
      expect_model_outcomes(GraphGenerator(0x7665726C6B5EEDull), build_host_layout,
                            [](const HostLayout& layout) { expect_exact_capacities(layout); });
  // Both outcomes must be well represented, or the properties above prove little.
  EXPECT_GT(built, 1000);
  EXPECT_GT(failed, 200);
}

// The plain layout, the reference of the builder's fast kernels, against the model too.
TEST(PlainHostLayoutProperties, RandomGraphs) {
  const auto [built, failed] =
      expect_model_outcomes(GraphGenerator(0x706C61696E5EEDull), detail::plain_host_layout,
                            [](const HostLayout& /*layout*/) {});
  EXPECT_GT(built, 1000);
  EXPECT_GT(failed, 200);
}

// The builder's last step decides in constant time per transfer what assembling every transfer
// and checking its tile reach would give; on the layouts of random graphs it agrees with doing
// so, error included.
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
    const auto reference = layout_model::first_transfer_failure(transfers);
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

// The reach is a bound on the end of a transfer's tile bytes, at byte granularity and without
// wrapping around 32 bits, whatever the direction.
TEST(TransferReach, EndsAtOrBelowTheEndOfASendsReach) {
  struct Case {
    HostTransfer transfer;
    bool within;
  };
  const Case cases[] = {
      {to_host(0, 0xFFFFC, 64, 4), true},
      {to_host(0, 0xFFFFC, 64, 5), false},
      {to_host(0, 0xFFFFD, 64, 3), true},
      {to_host(0, 0, 64, 0x100000), true},
      {to_host(0, 0, 64, 0x100001), false},
      {to_host(0, 0x100000, 64, 0), true},
      {to_host(0, 0xFFFFFFFC, 64, 8), false},
      {to_host(0, 0xFFFFFFFF, 64, 0xFFFFFFFF), false},
      {to_tile(0, 0xFFFE0, 64, 32), true},
      {to_tile(0, 0xFFFE0, 64, 33), false},
      {command_read(8192), true},
      {{HostDirection::CommandRead, 0, 0xFFFFE, 8192, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.transfer));
    EXPECT_EQ(detail::within_send_reach(c.transfer), c.within);
    const auto checked = detail::check_within_send_reach(c.transfer);
    if (c.within) {
      EXPECT_TRUE(checked.has_value());
    } else {
      EXPECT_EQ(checked,
                std::unexpected(RuntimeError(vorelk_exchange::ExchangeError::host_packet())));
    }
  }
}

// Graphs whose output slices end within a few words of the reach of a send, on both sides, with
// sizes of one Short packet to several pages and host offsets on and off the 64-byte grid,
// beside ordinary inputs and outputs: the builder gives what the plain layout gives and what the
// model predicts, and both outcomes come up often.
TEST(BuildHostLayoutProperties, OutputsAroundTheReachAgreeWithPlainLayoutAndModel) {
  std::mt19937_64 rng(0x7265616368ull);
  const auto pick = [&rng](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  int built = 0;
  int refused_for_reach = 0;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    std::vector<vorelk_package::Binding> outputs(pick(1, 3));
    bool past = false;
    for (auto& b : outputs) {
      b = binding({});
      for (std::uint64_t k = pick(1, 3); k > 0; --k) {
        const std::uint64_t size = 4 * (pick(0, 1) == 0 ? pick(1, 70) : pick(1, 2500));
        const std::uint64_t file_offset = 4 * pick(0, 4000);
        if (pick(0, 2) == 0) {
          b.slices.push_back(
              region(static_cast<std::uint32_t>(pick(0, 2047)), 0x60000, file_offset, size));
          continue;
        }
        const std::uint64_t end = vorelk_exchange::SEND_ADDRESS_END - 16 + 4 * pick(0, 8);
        past = past || end > vorelk_exchange::SEND_ADDRESS_END;
        b.slices.push_back(region(static_cast<std::uint32_t>(pick(0, 2047)),
                                  static_cast<std::uint32_t>(end - size), file_offset, size));
      }
    }
    std::vector<vorelk_package::Binding> inputs;
    if (pick(0, 1) == 0) {
      inputs.push_back(binding({region(1, 0x50000 + 32 * static_cast<std::uint32_t>(pick(0, 100)),
                                       32 * pick(0, 100), 4 * pick(1, 500))}));
    }
    const ExecutableGraph g = graph(inputs, outputs);
    const auto fast = build_host_layout(g);
    ASSERT_EQ(fast, detail::plain_host_layout(g));
    const auto expected = layout_model::expected_failure(g, layout_model::model_layout(g));
    if (fast) {
      ++built;
      EXPECT_FALSE(past);
      EXPECT_EQ(expected, std::nullopt);
      for (const HostTransfer& t : fast->outputs) {
        EXPECT_LE(std::uint64_t{t.tile_address} + t.bytes, vorelk_exchange::SEND_ADDRESS_END);
      }
    } else {
      EXPECT_EQ(std::optional(fast.error().message()), expected);
      refused_for_reach +=
          past && fast.error() == RuntimeError(vorelk_exchange::ExchangeError::host_packet()) ? 1
                                                                                              : 0;
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(built, 300);
  EXPECT_GT(refused_for_reach, 300);
}

}  // namespace
}  // namespace vorelk_runtime
