/*
 * Checks that a refused host layout or host program is explained at the right place and in the
 * right words. For a graph, the build and the diagnosis run side by side: a diagnosis must appear
 * exactly when the build refuses, and must carry the build's own error. Tables pin the place and
 * the text at the limits, and random graphs compare the diagnosis with the build and with a
 * second, bisecting search. The last test sets the explanation of single programs beside the
 * assembler's outcome. Messages are matched word for word, so rewording one means changing its
 * rows here.
 */
#include "vorelk/runtime/layout_diagnosis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bisecting_locate.hpp"
#include "layout_test_support.hpp"
#include "random_graphs.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_program.hpp"

namespace vorelk_runtime {
namespace {

using test_support::region;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using enum RegionSliceField;

// Error texts expected from the build. Quite different faults share NOT_ENCODABLE, so the error
// alone cannot tell them apart and the cases also check place and reason.
constexpr const char* NOT_ENCODABLE = "host exchange address or length is not encodable";
constexpr const char* NARROWING = "out of range integral type conversion attempted";
constexpr const char* SEND_OPERAND = "exchange schedule is not encodable: send instruction operand";
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

Binding named(std::string name, std::vector<RegionSlice> slices) {
  return {.name = std::move(name), .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

ExecutableGraph inputs(std::vector<Binding> bindings) {
  ExecutableGraph graph;
  graph.host_inputs = std::move(bindings);
  return graph;
}

// In the cases below a graph of outputs alone has no command read in front, so its first output
// slice is transfer 0.
ExecutableGraph outputs(std::vector<Binding> bindings) {
  ExecutableGraph graph;
  graph.host_outputs = std::move(bindings);
  return graph;
}

// The single binding starts at host offset 0x40, so a slice's host offset is its file offset +
// 0x40: file offset 4004, for instance, lies at 0xfe4.
ExecutableGraph one_input(RegionSlice slice) {
  return inputs({named("b", {slice})});
}

ExecutableGraph one_output(RegionSlice slice) {
  return outputs({named("b", {slice})});
}

// Four region slices of 256 bytes, the last of which `last` replaces.
ExecutableGraph tokens_with_last(RegionSlice last) {
  // The arguments of region are tile, tile address, file offset and size. The first three slices
  // cover file bytes 0 to 767, so a `last` at 768 follows on without a gap.
  return inputs({named("tokens", {region(1, 0x50000, 0, 256), region(2, 0x50000, 256, 256),
                                  region(3, 0x50000, 512, 256), last})});
}

// A refused graph, and where the diagnosis must place the refusal and how it must word it.
struct Case {
  const char* name;
  ExecutableGraph graph;
  const char* error;
  // CommandRead comes with no binding and no slice: the blame then lies with the place of the
  // command page, not with one binding's data.
  std::optional<HostDirection> direction;
  std::optional<std::size_t> binding;
  // Empty although `binding` is set when no single slice is blamed, as when a binding ends so high
  // that the command page after it no longer fits.
  std::optional<std::size_t> slice;
  RegionSliceField field;
  // Index among the layout's transfers, empty when the refusal comes before there are any, as with
  // a tile past 16 bits or an overflowing size. In these cases the command read is transfer 0 and
  // the first input transfer is 1. An input slice counts one transfer per packet, so a fault in
  // packet 1 of the first input slice is transfer 2.
  std::optional<std::size_t> transfer;
  const char* reason;
};

// Checks one refused graph from both sides: the build must fail with the expected error, and the
// diagnosis must repeat that error with the expected place and words. A failed ASSERT returns from
// this helper only, so the caller's loop still goes on to the next case.
void expect_located(const Case& c) {
  SCOPED_TRACE(c.name);
  const auto built = build_host_layout(c.graph);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message(), c.error);
  const auto failure = locate_host_layout_failure(c.graph);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error, built.error());
  EXPECT_EQ(failure->direction, c.direction);
  EXPECT_EQ(failure->binding, c.binding);
  EXPECT_EQ(failure->region_slice, c.slice);
  EXPECT_EQ(failure->field, c.field);
  EXPECT_EQ(failure->transfer, c.transfer);
  EXPECT_EQ(failure->reason, c.reason);
  // A binding index counts within one side, so the name is looked up among the outputs for ToHost
  // and among the inputs otherwise. A command read has no binding and skips this.
  if (c.binding) {
    const auto& bindings =
        c.direction == HostDirection::ToHost ? c.graph.host_outputs : c.graph.host_inputs;
    EXPECT_EQ(failure->binding_name, bindings[*c.binding].name);
  }
}

// One graph per kind of refusal: where the diagnosis places it and how it words it.
TEST(LocateHostLayoutFailure, NamesWhereAndWhyForEveryKindOfRefusal) {
  using enum HostDirection;
  // Packet starts in the reasons follow from the packets before. An input of 2048 bytes at 0x53f00
  // goes on after 1024 bytes at 0x54300, past the window. One at host offset 0xfe4 has 28 bytes
  // left before the page at 0x1000, so its packet 1 would start at 0x50000 + 28 = 0x5001c, off the
  // grid. The last byte an output reads is address + size - 1: 12 bytes from 0xffffc reach
  // 0x100007.
  const Case cases[] = {
      // Inputs: placing and planning.
      {"input outside the window", tokens_with_last(region(4, 0x60000, 768, 256)), NOT_ENCODABLE,
       ToTile, 0, 3, TileAddress, 4,
       "host input 'tokens' region slice 3 starts at tile address 0x60000, outside the window "
       "0x50000..0x53fff that a host-to-tile header can name"},
      {"input below the window", one_input(region(0, 0x4ffe0, 0, 64)), NOT_ENCODABLE, ToTile, 0, 0,
       TileAddress, 1,
       "host input 'b' region slice 0 starts at tile address 0x4ffe0, outside the window "
       "0x50000..0x53fff that a host-to-tile header can name"},
      {"input off the window's grid", one_input(region(0, 0x50010, 0, 64)), NOT_ENCODABLE, ToTile,
       0, 0, TileAddress, 1,
       "host input 'b' region slice 0 starts at tile address 0x50010, off the 32-byte grid of the "
       "host-read window"},
      {"input running past the window", one_input(region(0, 0x53f00, 0, 2048)), NOT_ENCODABLE,
       ToTile, 0, 0, Size, 2,
       "host input 'b' region slice 0 runs past the host-read window: its packet 1 would start "
       "at tile address 0x54300, outside 0x50000..0x53fff"},
      {"input crossing a page off the grid", one_input(region(0, 0x50000, 4004, 128)),
       NOT_ENCODABLE, ToTile, 0, 0, FileOffset, 2,
       "host input 'b' region slice 0 crosses a host page at host offset 0x1000 without starting "
       "on the 32-byte grid in host memory (it starts at 0xfe4): its packet 1 would start at tile "
       "address 0x5001c, off the grid"},
      {"input on a tile no read header names", one_input(region(2048, 0x50000, 0, 64)),
       NOT_ENCODABLE, ToTile, 0, 0, Tile, 1,
       "host input 'b' region slice 0 is on tile 2048, above 2047, the highest tile a "
       "host-to-tile header can name"},
      {"input on a tile past 16 bits", one_input(region(70000, 0x50000, 0, 64)), NARROWING, ToTile,
       0, 0, Tile, std::nullopt,
       "host input 'b' region slice 0 is on tile 70000, which does not fit 16 bits"},
      {"input of no bytes", one_input(region(0, 0x50000, 0, 0)), NOT_ENCODABLE, ToTile, 0, 0,
       Size, 1, "host input 'b' region slice 0 has no bytes; a region slice moves at least 4"},
      {"input of a part word", one_input(region(0, 0x50000, 0, 6)), NOT_ENCODABLE, ToTile, 0, 0,
       Size, 1, "host input 'b' region slice 0 has 6 bytes, not a multiple of 4"},
      {"input off the word grid in host memory", one_input(region(0, 0x50000, 2, 8)),
       NOT_ENCODABLE, ToTile, 0, 0, FileOffset, 1,
       "host input 'b' region slice 0 lies at host offset 0x42, not a multiple of 4"},
      {"input Short packet past the Short reach", one_input(region(0, 0x50000, 0x1FFFFFC0, 4)),
       NOT_ENCODABLE, ToTile, 0, 0, FileOffset, 1,
       "host input 'b' region slice 0 needs a Short packet (packet 0, 4 bytes) at host offset "
       "0x20000000, at or beyond 0x20000000 (512 MiB), which a Short packet's header cannot name"},
      // Outputs: planning, then their programs.
      {"output on a tile no header names", one_output(region(4096, 0x50000, 0, 64)),
       NOT_ENCODABLE, ToHost, 0, 0, Tile, 0,
       "host output 'b' region slice 0 is on tile 4096, above 4095, the highest tile a "
       "tile-to-host header can name"},
      {"output off the word grid", one_output(region(0, 0x50002, 0, 64)), NOT_ENCODABLE, ToHost,
       0, 0, TileAddress, 0,
       "host output 'b' region slice 0 starts at tile address 0x50002, not a multiple of 4"},
      {"output Short packet past the Short reach", one_output(region(0, 0x50000, 0x1FFFFFC0, 4)),
       NOT_ENCODABLE, ToHost, 0, 0, FileOffset, 0,
       "host output 'b' region slice 0 needs a Short packet (packet 0, 4 bytes) at host offset "
       "0x20000000, at or beyond 0x20000000 (512 MiB), which a Short packet's header cannot name"},
      {"output on a tile the close cannot name",
       outputs({named("a", {region(0, 0x50000, 0, 64)}),
                named("b", {region(1, 0x50000, 0, 64), region(2048, 0x50000, 64, 64)})}),
       NOT_ENCODABLE, ToHost, 1, 1, Tile, 2,
       "host output 'b' region slice 1 is on tile 2048, above 2047: the zero-byte read that "
       "closes a to-host transfer carries only the tile bits of a host-to-tile header"},
      {"output data past a send's reach", one_output(region(0, 0x100000, 0, 64)), SEND_OPERAND,
       ToHost, 0, 0, TileAddress, 0,
       "host output 'b' region slice 0 has its last packet at tile address 0x100000, at or past "
       "0x100000, beyond the reach of a send"},
      {"output data running past a send's reach", one_output(region(0, 0xFFFFC, 0, 12)),
       NOT_ENCODABLE, ToHost, 0, 0, Size, 0,
       "host output 'b' region slice 0 reads tile bytes 0xffffc..0x100007, past the end of a "
       "send's reach at 0x100000"},
      {"a later output running past a send's reach",
       outputs({named("a", {region(0, 0x50000, 0, 64)}),
                named("b", {region(1, 0x50000, 0, 64), region(2, 0xFFF04, 64, 256)})}),
       NOT_ENCODABLE, ToHost, 1, 1, Size, 2,
       "host output 'b' region slice 1 reads tile bytes 0xfff04..0x100003, past the end of a "
       "send's reach at 0x100000"},
      {"output of too many packets for one program", one_output(region(0, 0, 0, 0x1600000)),
       SEND_OPERAND, ToHost, 0, 0, Size, 0,
       "host output 'b' region slice 0 takes 90113 packets, too many for one program: its xreq "
       "words would lie at tile address 0x100170, at or past 0x100000, beyond the reach of a "
       "send"},
      // The graph as a whole.
      {"command page past the Short reach",
       [] {
         // The input matters here because it brings the command read into the layout. With outputs
         // alone a graph is expected to build even when its data ends at 0x20000000, as the limit
         // checks further down show.
         ExecutableGraph graph = one_input(region(0, 0x50000, 0, 64));
         // This output ends at 0x40 + 0x1FFFF000 + 0x40 = 0x1FFFF080. The command page takes the
         // next multiple of 4096, 0x20000000, which is the first offset a Short packet cannot
         // name, so the command read is blamed and neither binding is.
         graph.host_outputs.push_back(named("big", {region(0, 0x50000, 0x1FFFF000, 64)}));
         return graph;
       }(),
       NOT_ENCODABLE, CommandRead, std::nullopt, std::nullopt, None, 0,
       "the command page lies at host offset 0x20000000, at or beyond 0x20000000 (512 MiB), "
       "where the Short packet that reads the command word cannot name it"},
      {"binding end past 64 bits", inputs({named("a", {region(0, 0x50000, 0, 64)}),
                                           named("b", {region(0, 0x50000, 0, 64),
                                                       region(0, 0x50000, U64_MAX, 1)})}),
       "binding size overflow", ToTile, 1, 1, Size, std::nullopt,
       "host input 'b' region slice 1 ends past 2^64 bytes of its file: file offset "
       "0xffffffffffffffff + size 0x1"},
      {"binding end past 32 bits of host memory",
       outputs({named("b", {region(0, 0x50000, 0, 64), region(0, 0x50000, 0xFFFFFFC0, 64)})}),
       NARROWING, ToHost, 0, 1, Size, std::nullopt,
       "host output 'b' would end past 32 bits of host memory: base 0x40 + size 0x100000000 "
       "(region slice 1 ends the binding)"},
      {"command page past 32 bits", one_output(region(0, 0x50000, 0xFFFFEFC0, 4)),
       "command page offset overflow", ToHost, 0, std::nullopt, None, std::nullopt,
       "host output 'b' ends at host offset 0xfffff004, so the command page after the data pages "
       "would start at host offset 0x100000000, past 32 bits"},
  };
  for (const Case& c : cases) {
    expect_located(c);
  }
}

// Where two candidates are equally to blame the diagnosis names the first: of two region slices
// that end a binding equally far, the first in the binding's order; of an input and an output
// binding that end equally far, the input; of two bindings of one side, the first; of two
// refused slices or transfers, the first in layout order. And values exactly at a field's limit
// are judged by the rule of that limit.
TEST(LocateHostLayoutFailure, NamesTheFirstOfEqualsAndJudgesLimitsExactly) {
  using enum HostDirection;
  // In the first row two slices end at the same 2^32: 0xFFFFFF00 + 0x100 and 0xFFFFFF80 + 0x80.
  // Two later rows hold a missing close and an overrun in opposite orders, and the earlier slice
  // is named both times, so place decides and not the kind of fault. Among the limits, 3 bytes at
  // file offset 0xFFFFFFBC end at 0xffffffff, which still fits 32 bits, so the command page is the
  // problem; one byte more makes the end 2^32 and the binding itself is refused.
  const Case cases[] = {
      // Ties.
      {"two slices ending a binding equally far past 32 bits",
       outputs({named("b", {region(0, 0x50000, 0, 64), region(0, 0x50000, 0xFFFFFF00, 0x100),
                            region(0, 0x50000, 0xFFFFFF80, 0x80)})}),
       NARROWING, ToHost, 0, 1, Size, std::nullopt,
       "host output 'b' would end past 32 bits of host memory: base 0x40 + size 0x100000000 "
       "(region slice 1 ends the binding)"},
      {"two slices ending past 2^64", inputs({named("b", {region(0, 0x50000, 0, 64),
                                                          region(0, 0x50000, U64_MAX, 2),
                                                          region(0, 0x50000, U64_MAX, 1)})}),
       "binding size overflow", ToTile, 0, 1, Size, std::nullopt,
       "host input 'b' region slice 1 ends past 2^64 bytes of its file: file offset "
       "0xffffffffffffffff + size 0x2"},
      {"an input and an output ending equally far past the last page",
       [] {
         // Inputs and outputs are each laid out from 0x40 on their own, so the same file offset
         // and size give both sides the end 0xfffff004. Rounding that up to a page gives 2^32, and
         // with equal ends the input is named.
         ExecutableGraph graph = one_input(region(0, 0x50000, 0xFFFFEFC0, 4));
         graph.host_outputs.push_back(named("o", {region(0, 0x50000, 0xFFFFEFC0, 4)}));
         return graph;
       }(),
       "command page offset overflow", ToTile, 0, std::nullopt, None, std::nullopt,
       "host input 'b' ends at host offset 0xfffff004, so the command page after the data pages "
       "would start at host offset 0x100000000, past 32 bits"},
      {"an output ending one word farther than an input",
       [] {
         // Here the output ends at 0xfffff008 against the input's 0xfffff004. The farther end
         // decides; the preference for inputs counts only in a tie.
         ExecutableGraph graph = one_input(region(0, 0x50000, 0xFFFFEFC0, 4));
         graph.host_outputs.push_back(named("o", {region(0, 0x50000, 0xFFFFEFC0, 8)}));
         return graph;
       }(),
       "command page offset overflow", ToHost, 0, std::nullopt, None, std::nullopt,
       "host output 'o' ends at host offset 0xfffff008, so the command page after the data pages "
       "would start at host offset 0x100000000, past 32 bits"},
      {"a binding without slices ending where the one before does",
       outputs({named("x", {region(0, 0x50000, 0, 64)}),
                named("y", {region(0, 0x50000, 0xFFFFEF80, 0x40)}), named("z", {})}),
       "command page offset overflow", ToHost, 1, std::nullopt, None, std::nullopt,
       "host output 'y' ends at host offset 0xfffff040, so the command page after the data pages "
       "would start at host offset 0x100000000, past 32 bits"},
      {"two refused slices of one binding",
       outputs({named("b", {region(0, 0x50000, 0, 64), region(0, 0x50002, 64, 64),
                            region(1, 0x50000, 128, 64), region(4096, 0x50000, 192, 64)})}),
       NOT_ENCODABLE, ToHost, 0, 1, TileAddress, 1,
       "host output 'b' region slice 1 starts at tile address 0x50002, not a multiple of 4"},
      {"a refused input before a refused output",
       [] {
         // Both slices are refused with the same error, the input for its 6 bytes and the output
         // for tile 4096. The input comes ahead in layout order, so it is the one reported.
         ExecutableGraph graph = one_input(region(0, 0x50000, 0, 6));
         graph.host_outputs.push_back(named("o", {region(4096, 0x50000, 0, 64)}));
         return graph;
       }(),
       NOT_ENCODABLE, ToTile, 0, 0, Size, 1,
       "host input 'b' region slice 0 has 6 bytes, not a multiple of 4"},
      {"two outputs past the reach",
       outputs({named("b", {region(0, 0xFFFF8, 0, 12), region(1, 0xFFFFC, 64, 12)})}),
       NOT_ENCODABLE, ToHost, 0, 0, Size, 0,
       "host output 'b' region slice 0 reads tile bytes 0xffff8..0x100003, past the end of a "
       "send's reach at 0x100000"},
      {"an output with no close before one past the reach",
       outputs({named("b", {region(2048, 0x50000, 0, 4), region(1, 0xFFFFC, 64, 12)})}),
       NOT_ENCODABLE, ToHost, 0, 0, Tile, 0,
       "host output 'b' region slice 0 is on tile 2048, above 2047: the zero-byte read that "
       "closes a to-host transfer carries only the tile bits of a host-to-tile header"},
      {"an output past the reach before one with no close",
       outputs({named("b", {region(1, 0xFFFFC, 0, 12), region(2048, 0x50000, 64, 4)})}),
       NOT_ENCODABLE, ToHost, 0, 0, Size, 0,
       "host output 'b' region slice 0 reads tile bytes 0xffffc..0x100007, past the end of a "
       "send's reach at 0x100000"},
      // Limits.
      {"a tile of 65535 fits 16 bits", one_input(region(65535, 0x50000, 0, 64)), NOT_ENCODABLE,
       ToTile, 0, 0, Tile, 1,
       "host input 'b' region slice 0 is on tile 65535, above 4095, the highest tile a host "
       "packet header can name"},
      {"a tile of 65536 does not", one_input(region(65536, 0x50000, 0, 64)), NARROWING, ToTile, 0,
       0, Tile, std::nullopt,
       "host input 'b' region slice 0 is on tile 65536, which does not fit 16 bits"},
      {"an output on tile 4095 has a header but no close", one_output(region(4095, 0x50000, 0, 64)),
       NOT_ENCODABLE, ToHost, 0, 0, Tile, 0,
       "host output 'b' region slice 0 is on tile 4095, above 2047: the zero-byte read that "
       "closes a to-host transfer carries only the tile bits of a host-to-tile header"},
      {"an input at the last tile address of the window that runs past it",
       one_input(region(0, 0x53FE0, 32, 64)), NOT_ENCODABLE, ToTile, 0, 0, Size, 2,
       "host input 'b' region slice 0 runs past the host-read window: its packet 1 would start at "
       "tile address 0x54000, outside 0x50000..0x53fff"},
      {"an output whose tile bytes end exactly at 2^32", one_output(region(0, 0xFFFFFF00, 0, 256)),
       NOT_ENCODABLE, ToHost, 0, 0, TileAddress, 0,
       "host output 'b' region slice 0 ends at tile address 0x100000000, past 32 bits"},
      {"an input at the window's end", one_input(region(0, 0x54000, 0, 32)), NOT_ENCODABLE, ToTile,
       0, 0, TileAddress, 1,
       "host input 'b' region slice 0 starts at tile address 0x54000, outside the window "
       "0x50000..0x53fff that a host-to-tile header can name"},
      {"a binding ending at the last byte of 32 bits",
       one_output(region(0, 0x50000, 0xFFFFFFBC, 3)), "command page offset overflow", ToHost, 0,
       std::nullopt, None, std::nullopt,
       "host output 'b' ends at host offset 0xffffffff, so the command page after the data pages "
       "would start at host offset 0x100000000, past 32 bits"},
      {"a binding ending one byte farther", one_output(region(0, 0x50000, 0xFFFFFFBC, 4)),
       NARROWING, ToHost, 0, 0, Size, std::nullopt,
       "host output 'b' would end past 32 bits of host memory: base 0x40 + size 0xffffffc0 "
       "(region slice 0 ends the binding)"},
      {"a slice ending at the last byte of 64 bits", one_output(region(0, 0x50000, U64_MAX - 1, 1)),
       NARROWING, ToHost, 0, 0, Size, std::nullopt,
       "host output 'b' would end past 32 bits of host memory: base 0x40 + size "
       "0xffffffffffffffff (region slice 0 ends the binding)"},
      {"a Short packet at the Short reach's last unit, then the command page at the reach",
       one_input(region(0, 0x50000, 0x1FFFFFBC, 4)), NOT_ENCODABLE, CommandRead, std::nullopt,
       std::nullopt, None, 0,
       "the command page lies at host offset 0x20000000, at or beyond 0x20000000 (512 MiB), "
       "where the Short packet that reads the command word cannot name it"},
  };
  for (const Case& c : cases) {
    expect_located(c);
  }
  // Exactly at the limits on the other side, the graphs build.
  for (const ExecutableGraph& graph :
       {one_input(region(2047, 0x50000, 0, 64)), one_output(region(2047, 0xFFFFC, 0, 4)),
        one_output(region(0, 0x50000, 0x1FFFFFBC, 4)), one_input(region(0, 0x53FE0, 0, 32))}) {
    // These values sit just inside the limits tried above: tile 2047, four bytes from 0xFFFFC that
    // end at the reach of 0x100000, a word at host offset 0x1FFFFFFC, and 32 bytes from 0x53FE0
    // that fill the window's last grid step. A limit made one step too strict would produce a
    // diagnosis here.
    EXPECT_EQ(locate_host_layout_failure(graph), std::nullopt);
  }
}

// A graph without bindings is a valid layout, not a refusal. The second graph differs from the
// first refused case above just in the last slice's tile address, 0x50000 instead of 0x60000, so
// that address alone had caused the refusal.
TEST(LocateHostLayoutFailure, NothingToLocateInALayoutThatBuilds) {
  EXPECT_EQ(locate_host_layout_failure(ExecutableGraph{}), std::nullopt);
  EXPECT_EQ(locate_host_layout_failure(tokens_with_last(region(4, 0x50000, 768, 256))),
            std::nullopt);
}

// Graphs of a few bindings whose region slices mix valid values with every kind of bad one.
class RefusalGenerator {
 public:
  // The seed sets the whole series of graphs: a call of graph() goes on from the state the one
  // before left, so adding a draw anywhere changes the graphs that follow.
  explicit RefusalGenerator(std::uint64_t seed) : rng_(seed) {}

  // Gives each side 0 to 3 bindings of 0 to 4 slices, so empty sides and bindings without slices
  // occur as well. The names b0, b1 and b2 are used again for the outputs, so a name does not tell
  // the side; the direction in the diagnosis does.
  ExecutableGraph graph() {
    ExecutableGraph graph;
    for (auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
      const std::size_t count = pick(0, 3);
      for (std::size_t b = 0; b < count; ++b) {
        Binding binding = named("b" + std::to_string(b), {});
        const std::size_t slices = pick(0, 4);
        for (std::size_t s = 0; s < slices; ++s) {
          binding.slices.push_back(slice());
        }
        bindings->push_back(std::move(binding));
      }
    }
    return graph;
  }

 private:
  template <class T, std::size_t N>
  T one_of(const std::array<T, N>& values) {
    // pick includes its upper end, hence N - 1; an empty array would make that wrap, so a pool
    // needs at least one value.
    return values[pick(0, N - 1)];
  }

  // Draws a good slice three times in four. It has tile 0, 1 or 5, an address from 0x50000 to
  // 0x50fc0 and at most 1024 bytes, so it ends by 0x513c0, inside the window, and its multiples of
  // 64 keep it on the 32-byte grid. Otherwise each field comes from its own pool. The pools hold
  // good values too, so such a slice may have several faults, one or none.
  RegionSlice slice() {
    // The pairs 2047 and 2048, and 4095 and 4096, straddle the two tile limits of the headers, and
    // 70000 does not fit 16 bits.
    static constexpr std::array<std::uint32_t, 8> TILES{0, 1, 5, 2047, 2048, 4095, 4096, 70000};
    static constexpr std::array<std::uint32_t, 9> ADDRESSES{
        0x50000, 0x53fe0, 0x53c00, 0x54000, 0x50010, 0x4ffe0, 0x50002, 0xfff00, 0x100000};
    // For a binding that starts at 0x40, 0x1FFFFFC0 lands exactly on the 512 MiB limit and
    // 0xFFFFFFC0 on 2^32, while U64_MAX overflows 64 bits with any size but 0.
    static constexpr std::array<std::uint64_t, 8> OFFSETS{
        0, 64, 4004, 2, 4096 - 32, 0x1FFFFFC0, 0xFFFFFFC0, U64_MAX};
    static constexpr std::array<std::uint64_t, 9> SIZES{4, 64, 256, 1024, 2048, 6, 0, 4096, 12288};
    const bool valid = pick(0, 3) != 0;
    return region(
        valid ? one_of(std::array<std::uint32_t, 3>{0, 1, 5}) : one_of(TILES),
        valid ? 0x50000 + 64 * static_cast<std::uint32_t>(pick(0, 63)) : one_of(ADDRESSES),
        valid ? 64 * pick(0, 200) : one_of(OFFSETS), valid ? 64 * pick(1, 16) : one_of(SIZES));
  }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
  }

  std::mt19937_64 rng_;
};

// Over random graphs: a diagnosis exactly when the build refuses, with the build's own error; and
// the region slice it names matters: without it the graph builds, fails otherwise, or fails at
// another place.
TEST(LocateHostLayoutFailureProperties, NamesTheBuildsErrorAndASliceThatMatters) {
  RefusalGenerator generator(20261216);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const ExecutableGraph graph = generator.graph();
    const auto built = build_host_layout(graph);
    const auto failure = locate_host_layout_failure(graph);
    ASSERT_EQ(failure.has_value(), !built.has_value());
    if (!failure) {
      continue;
    }
    ++refused;
    ASSERT_EQ(failure->error, built.error());
    // A refusal blamed on the command page or on a binding as a whole names no slice that could be
    // taken out.
    if (!failure->binding || !failure->region_slice) {
      continue;
    }
    // The slice is taken out of a copy, because the indices in `failure` refer to `graph` as it
    // was built.
    ExecutableGraph without = graph;
    auto& bindings =
        failure->direction == HostDirection::ToHost ? without.host_outputs : without.host_inputs;
    auto& slices = bindings[*failure->binding].slices;
    slices.erase(slices.begin() + static_cast<std::ptrdiff_t>(*failure->region_slice));
    const auto after = locate_host_layout_failure(without);
    if (!after || after->error != failure->error || after->direction != failure->direction ||
        after->binding != failure->binding || !after->region_slice) {
      continue;
    }
    // The same error at a slice of the same binding: it must be another slice.
    const std::size_t named_again =
        *after->region_slice + (*after->region_slice >= *failure->region_slice ? 1 : 0);
    EXPECT_NE(named_again, *failure->region_slice)
        << "round " << round << ": " << failure->reason << " / " << after->reason;
  }
  // Keeps the test from passing idly: more than a third of the 3000 graphs must be refused, or the
  // generator no longer reaches enough faults.
  EXPECT_GT(refused, 1000);
}

// Over random graphs, refused ones included and a quarter at device scale, the one walk names
// exactly what bisecting the layouts of graph prefixes names: the same error, place and words.
TEST(LocateHostLayoutFailureProperties, OneWalkLocatesAsBisectingDoes) {
  // Compares the two searches on one graph and returns whether it was refused, which the callers
  // add up. Because it returns a value it has to use EXPECT: a fatal ASSERT needs a function
  // returning void. A mismatch therefore does not stop the rounds.
  const auto expect_same = [](const ExecutableGraph& graph, int round) -> bool {
    const auto walked = locate_host_layout_failure(graph);
    const auto bisected = test_support::bisecting_locate_host_layout_failure(graph);
    EXPECT_EQ(walked.has_value(), bisected.has_value()) << "round " << round;
    if (walked && bisected) {
      EXPECT_EQ(walked->reason, bisected->reason) << "round " << round;
      EXPECT_EQ(*walked, *bisected) << "round " << round << ": " << walked->reason;
    }
    return walked.has_value();
  };
  int refused = 0;
  RefusalGenerator few_bindings(20270101);
  for (int round = 0; round < 2000; ++round) {
    refused += expect_same(few_bindings.graph(), round) ? 1 : 0;
  }
  using Focus = test_support::GraphGenerator::Focus;
  std::uint64_t seed = 20270102;
  for (const bool assembly_faults : {false, true}) {
    for (const Focus focus :
         {Focus::None, Focus::ShortInputs, Focus::GeneralInputs, Focus::Outputs}) {
      // Each of the eight pairs of fault setting and focus gets a fresh generator with its own
      // seed, 20270102 to 20270109, so no pair starts from the random state of another.
      test_support::GraphGenerator generator(seed++, assembly_faults, focus);
      for (int round = 0; round < 150; ++round) {
        refused += expect_same(generator.next(), round) ? 1 : 0;
      }
    }
  }
  // There are 2000 graphs from the first generator and 2 * 4 * 150 = 1200 from the others. If few
  // of these 3200 were refused, the two searches would mostly agree on finding nothing.
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace vorelk_runtime

namespace vorelk_runtime {
namespace {

// A transfer, a role and tile addresses whose program the runtime refuses, and the rule it names.
struct ProgramCase {
  const char* name;
  // Listed in the rows as direction, tile, tile address, host offset and size.
  HostTransfer transfer;
  HostProgramRole role;
  HostTileAddresses at;
  std::optional<std::string> reason;
  // Kept apart from `reason` because an empty reason has two meanings: the program assembles, or
  // the direction has no such role, as with a command read's coordinator, and there is no program
  // to explain.
  bool assembles = false;
};

// For each row the assembler shows whether the program is possible, and the explanation must give
// the matching rule or nothing. The rules differ with the step that fails: tile 4096 is beyond a
// tile-to-host header itself, while tile 2048 passes that header and fails at the zero-byte read
// that closes the transfer.
TEST(ExplainHostProgramRefusal, NamesTheRuleOfTheTransferOrTheAddress) {
  using enum HostDirection;
  using enum HostProgramRole;
  const HostTileAddresses fixed = FIXED_HOST_TILE_ADDRESSES;
  // Moves one address and keeps the other fixed ones, so a row breaks the rule it is about and the
  // reason cannot come from another address.
  const auto with_packet = [&fixed](std::uint32_t packet_address) {
    HostTileAddresses at = fixed;
    at.packet_address = packet_address;
    return at;
  };
  const auto with_zero_read = [&fixed](std::uint32_t zero_read_address) {
    HostTileAddresses at = fixed;
    at.zero_read_address = zero_read_address;
    return at;
  };
  // A to-tile transfer of 4096 bytes from host offset 0x40 has 4032 bytes up to the page's end,
  // which take four packets of at most 1024 bytes, and 64 on the next page: 5 in all. For a
  // to-host transfer of 64 bytes the close pair comes 8 bytes after the packet address: from
  // 0xFFFF8 it would lie at 0x100000, out of a send's reach, while from 0xFFFF0 it lies at 0xFFFF8
  // and the program assembles.
  const ProgramCase cases[] = {
      {"to-tile past the window",
       {ToTile, 1, 0x54000, 0x40, 64},
       Complete,
       fixed,
       "the transfer starts at tile address 0x54000, outside the window 0x50000..0x53fff that a "
       "host-to-tile header can name"},
      {"to-tile of more than one packet",
       {ToTile, 1, 0x53000, 0x40, 4096},
       Source,
       fixed,
       "the transfer plans into 5 packets, and a to-tile program moves one"},
      {"to-tile packet words off the pair grid",
       {ToTile, 1, 0x53000, 0x40, 64},
       Coordinator,
       with_packet(0x50164),
       "the packet address 0x50164 is not a multiple of 8, the grid of the pairs that sends read"},
      {"to-tile packet words at the end of the reach",
       {ToTile, 1, 0x53000, 0x40, 64},
       Coordinator,
       with_packet(0x100000),
       "the packet address 0x100000 lies at or past 0x100000, beyond the reach of a send"},
      {"to-host on a tile no header names",
       {ToHost, 4096, 0x53000, 0x40, 64},
       Coordinator,
       fixed,
       "the transfer is on tile 4096, above 4095, the highest tile a tile-to-host header can "
       "name"},
      {"to-host closed on a tile the close cannot name",
       {ToHost, 2048, 0x53000, 0x40, 64},
       Complete,
       fixed,
       "the transfer is on tile 2048, above 2047: the zero-byte read that closes a to-host "
       "transfer carries only the tile bits of a host-to-tile header"},
      {"to-host closing read outside the window",
       {ToHost, 1, 0x53000, 0x40, 64},
       Source,
       with_zero_read(0x60000),
       "the zero-read address 0x60000 lies outside the window 0x50000..0x53fff that a "
       "host-to-tile header can name"},
      {"to-host closing read off the window's grid, on the highest tile a close can name",
       {ToHost, 2047, 0x53000, 0x40, 64},
       Complete,
       with_zero_read(0x50010),
       "the zero-read address 0x50010 is off the 32-byte grid of the host-read window"},
      {"to-host xreq words past the reach",
       {ToHost, 1, 0x53000, 0x40, 128},
       Coordinator,
       with_packet(0xFFFF0),
       "the transfer's xreq words, after the packet words of its 1 packet from the packet "
       "address 0xffff0, would lie at tile address 0x100000, at or past 0x100000, beyond the "
       "reach of a send"},
      {"to-host close pair past the reach",
       {ToHost, 1, 0x53000, 0x40, 64},
       Source,
       with_packet(0xFFFF8),
       "the transfer's close pair, after the packet words of its 1 packet from the packet "
       "address 0xffff8, would lie at tile address 0x100000, at or past 0x100000, beyond the "
       "reach of a send"},
      {"to-host last packet past the reach",
       {ToHost, 1, 0x100000, 0x40, 64},
       Complete,
       fixed,
       "the transfer has its last packet at tile address 0x100000, at or past 0x100000, beyond "
       "the reach of a send"},
      {"command read past the Short reach",
       {CommandRead, 0, 0x50000, 0x20000000, 4},
       Complete,
       fixed,
       "the command page lies at host offset 0x20000000, at or beyond 0x20000000 (512 MiB), "
       "where the Short packet that reads the command word cannot name it"},
      {"command read into no window address",
       {CommandRead, 0, 0x40000, 0x2000, 4},
       Complete,
       [&fixed] {
         // The command address is set to the transfer's own tile address, 0x40000, which lies
         // below the window's start at 0x50000. Host offset 0x2000 is well within the Short reach,
         // so the window is the rule left to name.
         HostTileAddresses at = fixed;
         at.command_address = 0x40000;
         return at;
       }(),
       "the command address 0x40000 lies outside the window 0x50000..0x53fff that a host-to-tile "
       "header can name"},
      // Nothing to explain: a role the direction has not, and programs that assemble.
      {"a command read's coordinator",
       {CommandRead, 0, 0x50000, 0x2000, 4},
       Coordinator,
       fixed,
       std::nullopt},
      {"a to-host program at the reach's last pair",
       {ToHost, 1, 0x53000, 0x40, 64},
       Source,
       with_packet(0xFFFF0),
       std::nullopt,
       true},
      {"a to-tile program", {ToTile, 1, 0x53000, 0x40, 64}, Complete, fixed, std::nullopt, true},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = assemble_host_program(c.transfer, c.role, c.at);
    EXPECT_EQ(program.has_value(), c.assembles);
    // The explanation takes the three addresses one by one. They have to be those the assembler
    // got, or it would judge a different program.
    EXPECT_EQ(explain_host_program_refusal(c.transfer, c.role, c.at.packet_address,
                                           c.at.command_address, c.at.zero_read_address),
              c.reason);
  }
}

}  // namespace
}  // namespace vorelk_runtime
