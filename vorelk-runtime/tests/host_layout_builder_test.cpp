#include "vorelk/runtime/host_layout_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "layout_test_support.hpp"

namespace vorelk_runtime {
namespace {

using namespace test_support;
using vorelk_package::HostCall;
using vorelk_package::HostExchange;
using vorelk_package::HostPage;
using vorelk_package::HostSlice;

constexpr const char* NARROWING = "out of range integral type conversion attempted";
constexpr const char* NOT_ENCODABLE = "host exchange address or length is not encodable";

// One binding of 4096 bytes on tile 0 at 0x53000, as the only host input and the only host
// output. Each direction starts 64 bytes into page 0, so the binding spans pages 0 and 1, and
// the command page is page 2.
TEST(BuildHostLayout, PagesOnePageSizedBindingOverTwoPages) {
  const auto payload = binding({region(0, 0x53000, 0, 4096)});
  const auto layout = build_host_layout(graph({payload}, {payload}));
  ASSERT_TRUE(layout.has_value()) << layout.error().message();

  const std::vector<HostTransfer> inputs{
      command_read(8192),
      to_tile(0, 0x53000, 64, 1024),
      to_tile(0, 0x53400, 1088, 1024),
      to_tile(0, 0x53800, 2112, 1024),
      to_tile(0, 0x53C00, 3136, 960),
      to_tile(0, 0x53FC0, 4096, 64),
  };
  EXPECT_EQ(layout->inputs, inputs);
  EXPECT_EQ(layout->outputs, (std::vector<HostTransfer>{to_host(0, 0x53000, 64, 4096)}));

  const HostExchange& protocol = layout->protocol;
  EXPECT_EQ(protocol.startup_mark, 23u);
  EXPECT_EQ(protocol.command_page, 2u);
  EXPECT_EQ(protocol.command_offset, 0u);
  EXPECT_EQ(protocol.pages, (std::vector<HostPage>{{0, 4096}, {1, 4096}, {2, 4096}}));
  EXPECT_EQ(protocol.attach_order, (std::vector<std::uint32_t>{2, 0, 1}));

  ASSERT_EQ(protocol.calls.size(), 1u);
  const HostCall& call = protocol.calls[0];
  EXPECT_EQ(call.name, "graph");
  EXPECT_EQ(call.command, 0u);
  EXPECT_EQ(call.phases, 8u);  // six input transfers, plus one, plus one output transfer
  const std::vector<HostSlice> slices{{0, 64, 0, 4032}, {1, 0, 4032, 64}};
  EXPECT_EQ(call.inputs, slices);
  EXPECT_EQ(call.outputs, slices);
}

TEST(BuildHostLayout, SmallGraphs) {
  struct Case {
    const char* name;
    ExecutableGraph graph;
    std::optional<HostLayout> layout;  // the expected layout, or
    std::string error;                 // the expected message
  };
  const auto u64_max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {"no host bindings: default protocol", graph({}, {}), HostLayout{}, ""},
      {"outputs only: no command read, command page still first",
       graph({}, {binding({region(1, 0x50000, 0, 64)})}),
       layout_with({}, {to_host(1, 0x50000, 64, 64)}, 1, 2, {}, {{0, 64, 0, 64}}), ""},
      {"data ending exactly at 4096 fills one data page",
       graph({binding({region(0, 0x50000, 0, 4032)})}, {}),
       layout_with(
           {command_read(4096), to_tile(0, 0x50000, 64, 1024), to_tile(0, 0x50400, 1088, 1024),
            to_tile(0, 0x50800, 2112, 1024), to_tile(0, 0x50C00, 3136, 960)},
           {}, 1, 6, {{0, 64, 0, 4032}}, {}),
       ""},
      {"data ending past 4096 takes a second data page",
       graph({binding({region(0, 0x50000, 0, 4036)})}, {}),
       layout_with({command_read(8192), to_tile(0, 0x50000, 64, 1024),
                    to_tile(0, 0x50400, 1088, 1024), to_tile(0, 0x50800, 2112, 1024),
                    to_tile(0, 0x50C00, 3136, 960), to_tile(0, 0x50FC0, 4096, 4)},
                   {}, 2, 7, {{0, 64, 0, 4032}, {1, 0, 4032, 4}}, {}),
       ""},
      {"two 100-byte inputs at 64 and 192; outputs start again at 64",
       graph({binding({region(0, 0x50000, 0, 100)}), binding({region(2, 0x51000, 0, 100)})},
             {binding({region(3, 0x52000, 0, 100)})}),
       layout_with({command_read(4096), to_tile(0, 0x50000, 64, 64), to_tile(0, 0x50040, 128, 36),
                    to_tile(2, 0x51000, 192, 64), to_tile(2, 0x51040, 256, 36)},
                   {to_host(3, 0x52000, 64, 100)}, 1, 7, {{0, 64, 0, 100}, {0, 192, 100, 100}},
                   {{0, 64, 0, 100}}),
       ""},
      {"binding without slices takes no room in the file and adds nothing",
       graph(
           {binding({region(0, 0x50000, 0, 4)}), binding({}), binding({region(1, 0x50020, 0, 8)})},
           {}),
       layout_with({command_read(4096), to_tile(0, 0x50000, 64, 4), to_tile(1, 0x50020, 128, 8)},
                   {}, 1, 4, {{0, 64, 0, 4}, {0, 128, 4, 8}}, {}),
       ""},
      {"region slices out of file order keep their given order",
       graph({binding({region(0, 0x50040, 64, 64), region(0, 0x50000, 0, 64)})},
             {binding({region(0, 0x50040, 64, 64), region(0, 0x50000, 0, 64)})}),
       layout_with({command_read(4096), to_tile(0, 0x50040, 128, 64), to_tile(0, 0x50000, 64, 64)},
                   {to_host(0, 0x50040, 128, 64), to_host(0, 0x50000, 64, 64)}, 1, 6,
                   {{0, 128, 64, 64}, {0, 64, 0, 64}}, {{0, 128, 64, 64}, {0, 64, 0, 64}}),
       ""},
      {"slices over three pages: a to-tile transfer per packet, one to-host transfer",
       graph({binding({region(0, 0x50000, 0, 8192)})}, {binding({region(0, 0x50000, 0, 8192)})}),
       layout_with({command_read(12288), to_tile(0, 0x50000, 64, 1024),
                    to_tile(0, 0x50400, 1088, 1024), to_tile(0, 0x50800, 2112, 1024),
                    to_tile(0, 0x50C00, 3136, 960), to_tile(0, 0x50FC0, 4096, 1024),
                    to_tile(0, 0x513C0, 5120, 1024), to_tile(0, 0x517C0, 6144, 1024),
                    to_tile(0, 0x51BC0, 7168, 1024), to_tile(0, 0x51FC0, 8192, 64)},
                   {to_host(0, 0x50000, 64, 8192)}, 3, 12,
                   {{0, 64, 0, 4032}, {1, 0, 4032, 4096}, {2, 0, 8128, 64}},
                   {{0, 64, 0, 4032}, {1, 0, 4032, 4096}, {2, 0, 8128, 64}}),
       ""},
      // A to-host header ignores the tile address, so an offset off the 32-byte grid that
      // crosses a page boundary plans fine as an output.
      {"unaligned output crossing a page", graph({}, {binding({region(0, 0x50000, 4, 4092)})}),
       layout_with({}, {to_host(0, 0x50000, 68, 4092)}, 2, 2, {},
                   {{0, 68, 4, 4028}, {1, 0, 4032, 64}}),
       ""},
      // Failures.
      {"input tile beyond 16 bits", graph({binding({region(65536, 0x50000, 0, 64)})}, {}),
       std::nullopt, NARROWING},
      {"output tile beyond 16 bits", graph({}, {binding({region(65536, 0x50000, 0, 64)})}),
       std::nullopt, NARROWING},
      {"slice size of 2^32", graph({}, {binding({region(0, 0x50000, 0, 0x100000000)})}),
       std::nullopt, NARROWING},
      {"input slice of 0 bytes", graph({binding({region(0, 0x50000, 0, 0)})}, {}), std::nullopt,
       NOT_ENCODABLE},
      {"output slice of 0 bytes", graph({}, {binding({region(0, 0x50000, 0, 0)})}), std::nullopt,
       NOT_ENCODABLE},
      {"input tile 4096", graph({binding({region(4096, 0x50000, 0, 64)})}, {}), std::nullopt,
       NOT_ENCODABLE},
      {"output tile 65535", graph({}, {binding({region(65535, 0x50000, 0, 64)})}), std::nullopt,
       NOT_ENCODABLE},
      {"unaligned input crossing a page leaves the 32-byte grid",
       graph({binding({region(0, 0x50000, 4, 4092)})}, {}), std::nullopt, NOT_ENCODABLE},
      {"slice end beyond 64 bits", graph({binding({region(0, 0x50000, u64_max, 1)})}, {}),
       std::nullopt, "binding size overflow"},
      {"binding end beyond 32 bits", graph({}, {binding({region(0, 0x50000, 0xFFFFFFC0, 64)})}),
       std::nullopt, NARROWING},
      {"data end above 2^32 - 4096", graph({}, {binding({region(0, 0x50000, 0xFFFFEFC0, 64)})}),
       std::nullopt, "command page offset overflow"},
      {"sizing fails before the command page",
       graph({binding({region(0, 0x50000, 0xFFFFEFC0, 64)})},
             {binding({region(0, 0, 1, u64_max)})}),
       std::nullopt, "binding size overflow"},
      {"inputs fail before outputs",
       graph({binding({region(65536, 0x50000, 0, 64)})}, {binding({region(0, 0x50000, 0, 0)})}),
       std::nullopt, NARROWING},
      {"slices fail in the binding's order",
       graph({binding({region(0, 0x50000, 64, 0), region(65536, 0x50000, 0, 64)})}, {}),
       std::nullopt, NOT_ENCODABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_host_layout(c.graph);
    if (c.layout) {
      ASSERT_TRUE(built.has_value()) << built.error().message();
      EXPECT_EQ(built->inputs, c.layout->inputs);
      EXPECT_EQ(built->outputs, c.layout->outputs);
      EXPECT_EQ(built->protocol, c.layout->protocol);
    } else {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error().message(), c.error);
    }
  }
}

// The highest data end the layout accepts: the command page then starts at 2^32 - 4096.
TEST(BuildHostLayout, DataEndAtTheLimitPutsTheCommandPageAtTheTop) {
  const auto built = build_host_layout(graph({}, {binding({region(0, 0x50000, 0xFFFFEF80, 64)})}));
  ASSERT_TRUE(built.has_value()) << built.error().message();
  EXPECT_EQ(built->protocol.command_page, 0xFFFFFu);
  EXPECT_EQ(built->protocol.pages.size(), 0x100000u);
  EXPECT_EQ(built->protocol.pages.back(), (HostPage{0xFFFFF, 4096}));
  EXPECT_EQ(built->outputs, (std::vector<HostTransfer>{to_host(0, 0x50000, 0xFFFFEFC0, 64)}));
  ASSERT_EQ(built->protocol.calls.size(), 1u);
  EXPECT_EQ(built->protocol.calls[0].outputs,
            (std::vector<HostSlice>{{0xFFFFE, 4032, 0xFFFFEF80, 64}}));
}

// A layout is returned only when the complete program of each of its transfers assembles at the
// runtime's fixed tile addresses; otherwise the build fails with the error of the first transfer
// that does not, after every other step.
TEST(BuildHostLayout, RefusesLayoutsWhoseTransfersCannotBeAssembled) {
  constexpr const char* SEND_ERROR = "exchange schedule is not encodable: send instruction operand";
  // An output whose data ends 4 bytes below `end`, which puts the command page at `end` rounded
  // up to a page.
  const auto output_ending_at = [](std::uint64_t end) {
    return binding({region(0, 0x50000, end - 64 - 4, 4)});
  };
  const auto input = binding({region(0, 0x50000, 0, 4)});
  struct Case {
    const char* name;
    ExecutableGraph graph;
    const char* error;  // nullptr: it builds
  };
  const Case cases[] = {
      // A zero-byte read cannot name a tile above 2047, so the transfer cannot be closed.
      {"output on tile 2048", graph({}, {binding({region(2048, 0x50000, 0, 4)})}), NOT_ENCODABLE},
      {"output on tile 2047", graph({}, {binding({region(2047, 0x50000, 0, 4)})}), nullptr},
      // A send's base word has 18 bits: data at 0x100000 is out of its reach.
      {"output data at 0x100000", graph({}, {binding({region(0, 0x100000, 0, 4)})}), SEND_ERROR},
      {"output data at 0xffffc", graph({}, {binding({region(0, 0xFFFFC, 0, 4)})}), nullptr},
      {"output data running past 0x100000", graph({}, {binding({region(0, 0xFFF00, 0, 260)})}),
       SEND_ERROR},
      // The command read is a 4-byte Short packet, which cannot reach host offset 0x20000000.
      {"command page at 0x20000000", graph({input}, {output_ending_at(0x20000000)}), NOT_ENCODABLE},
      {"command page at 0x1ffff000", graph({input}, {output_ending_at(0x1FFFF000)}), nullptr},
      {"command page at 0x20000000 without a command read",
       graph({}, {output_ending_at(0x20000000)}), nullptr},
      // Transfers are taken in layout order: the command read before the outputs.
      {"command read before outputs",
       graph({input}, {output_ending_at(0x20000000), binding({region(0, 0x100000, 0, 4)})}),
       NOT_ENCODABLE},
      {"first failing output decides",
       graph({}, {binding({region(0, 0x100000, 0, 4), region(2048, 0x50000, 64, 4)})}), SEND_ERROR},
      // Every other step comes first: here sizing the second output binding.
      {"other steps first",
       graph({}, {binding({region(2048, 0x50000, 0, 4)}),
                  binding({region(0, 0x50000, std::numeric_limits<std::uint64_t>::max(), 1)})}),
       "binding size overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_host_layout(c.graph);
    if (c.error == nullptr) {
      EXPECT_TRUE(built.has_value()) << built.error().message();
    } else {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error().message(), c.error);
    }
  }
}

// A send names the word it starts at in 18 bits, and nothing at or past tile byte 0x100000: a
// transfer whose tile bytes run past it is refused even though each of its sends starts below
// it. Outputs move whole words, so one word past is the nearest refusal. Inputs start in the
// host-read window and hold at most one Long packet, so they never come near the reach; their
// rows show that an input placed there is refused all the same.
TEST(BuildHostLayout, RefusesTransfersWhoseTileBytesRunPastASendsReach) {
  struct Case {
    const char* name;
    vorelk_package::RegionSlice slice;
    bool input;
    bool builds;
  };
  const Case cases[] = {
      {"the 12 bytes that showed the fault", region(0, 0xFFFFC, 0, 12), false, false},
      {"12 bytes ending at the reach", region(0, 0xFFFF4, 0, 12), false, true},
      {"12 bytes one word past", region(0, 0xFFFF8, 0, 12), false, false},
      {"the last word", region(7, 0xFFFFC, 0, 4), false, true},
      {"one Long packet ending at the reach", region(0, 0xFFF00, 0, 256), false, true},
      {"one Long packet one word past", region(0, 0xFFF04, 0, 256), false, false},
      {"one Short packet ending at the reach", region(0, 0xFFFC4, 4, 60), false, true},
      {"one Short packet one word past", region(0, 0xFFFC8, 4, 60), false, false},
      {"two packets ending at the reach", region(0, 0xFFE00, 0, 512), false, true},
      {"two packets, the last one word past", region(0, 0xFFE04, 0, 512), false, false},
      {"across a host page, ending at the reach", region(0, 0xFF000, 0, 4096), false, true},
      {"across a host page, one word past", region(0, 0xFF004, 0, 4096), false, false},
      {"an input running past the window's end", region(0, 0x53FE0, 0, 1024), true, true},
      {"an input ending at the reach", region(0, 0xFFFE0, 0, 32), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placed = binding({c.slice});
    const auto built = build_host_layout(c.input ? graph({placed}, {}) : graph({}, {placed}));
    if (c.builds) {
      EXPECT_TRUE(built.has_value()) << built.error().message();
    } else {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error().message(), NOT_ENCODABLE);
    }
  }
}

// Transfers are judged in layout order, each by its program first and then by its reach: a
// transfer past the reach after one that does not assemble gives way to it, and the reach is
// judged only after every other step.
TEST(BuildHostLayout, JudgesTheReachInLayoutOrderAfterAssembly) {
  constexpr const char* SEND_ERROR = "exchange schedule is not encodable: send instruction operand";
  const auto past = region(0, 0xFFFFC, 0, 12);
  struct Case {
    const char* name;
    ExecutableGraph graph;
    const char* error;
  };
  const Case cases[] = {
      {"past the reach before data out of it",
       graph({}, {binding({past, region(0, 0x100000, 64, 4)})}), NOT_ENCODABLE},
      {"data out of the reach before past it",
       graph({}, {binding({region(0, 0x100000, 0, 4), region(0, 0xFFFFC, 64, 12)})}), SEND_ERROR},
      {"the starting send out of reach is the assembler's error",
       graph({}, {binding({region(0, 0xFFF00, 0, 260)})}), SEND_ERROR},
      {"sizing comes first",
       graph({}, {binding({past}),
                  binding({region(0, 0x50000, std::numeric_limits<std::uint64_t>::max(), 1)})}),
       "binding size overflow"},
      {"planning comes first",
       graph({}, {binding({past}), binding({region(65536, 0x50000, 0, 4)})}), NARROWING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_host_layout(c.graph);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message(), c.error);
  }
}

// The builder reads only the host bindings: the schedule, the initial buffers and the graph's
// outputs play no part.
TEST(BuildHostLayout, IgnoresScheduleInitialBuffersAndOutputs) {
  const auto payload = binding({region(0, 0x53000, 0, 4096)});
  const ExecutableGraph plain = graph({payload}, {payload});
  ExecutableGraph decorated = plain;
  decorated.schedule.tile_count = 7;
  decorated.schedule.peak_sram = {{0, 4096}, {5, 128}};
  decorated.schedule.phases.push_back(vorelk_compiler::Compute{{3}, {}});
  decorated.schedule.allocations.push_back(
      {{1}, 2, 0x50000, 64, 0, 1, vorelk_compiler::ExchangeStaging{0}});
  decorated.initial_buffers.push_back({1, 0x50000, {1, 2, 3}});
  decorated.outputs.push_back(binding({region(9, 0, 0, 0)}));

  const auto expected = build_host_layout(plain);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(build_host_layout(decorated), expected);
}

}  // namespace
}  // namespace vorelk_runtime
