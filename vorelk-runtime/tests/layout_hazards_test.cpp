// The hazard pass on small graphs whose hazards are worked out by hand from the program sizes:
// a to-tile program's 24 bytes of packet words (16 bytes in split mode, 8 on each tile), a
// to-host program's 8·n + 16 (8·n + 8 for its source), the command word on tile 0 at 0x50000.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "hazards/clear_layout.hpp"
#include "hazards/hazard_screen.hpp"
#include "layout/fast_layout.hpp"
#include "layout_test_support.hpp"
#include "random_graphs.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_runtime {

inline void PrintTo(const LayoutHazard& h, std::ostream* out) {
  static constexpr const char* DIRECTIONS[] = {"input", "output", "command"};
  static constexpr const char* CAUSES[] = {"packet words", "data", "command word"};
  const auto transfer = [&](const LayoutTransferRef& ref) {
    *out << (ref.phase == LayoutTransferRef::Phase::Input ? "input " : "output ") << ref.index;
  };
  *out << "{" << DIRECTIONS[static_cast<int>(h.place.direction)] << " " << h.place.binding << "/"
       << h.place.region_slice << (h.memory == LayoutHazard::Memory::Tile ? " tile " : " host ")
       << h.tile << std::hex << " 0x" << h.begin << "..0x" << h.end << std::dec << " by ";
  transfer(h.writer);
  *out << " " << CAUSES[static_cast<int>(h.cause)] << " for "
       << DIRECTIONS[static_cast<int>(h.writer_place.direction)] << " " << h.writer_place.binding
       << "/" << h.writer_place.region_slice << ", delivered by ";
  if (h.delivered_by) {
    transfer(*h.delivered_by);
  } else {
    *out << "none";
  }
  *out << "}";
}

namespace {

using test_support::binding;
using test_support::graph;
using test_support::region;
using Direction = LayoutPlace::Direction;
using Phase = LayoutTransferRef::Phase;
using Memory = LayoutHazard::Memory;

constexpr LayoutTransferRef input(std::uint64_t index) {
  return {Phase::Input, index};
}
constexpr LayoutTransferRef output(std::uint64_t index) {
  return {Phase::Output, index};
}
constexpr LayoutPlace in(std::uint32_t b, std::uint32_t s) {
  return {Direction::Input, b, s};
}
constexpr LayoutPlace out(std::uint32_t b, std::uint32_t s) {
  return {Direction::Output, b, s};
}
constexpr LayoutPlace COMMAND{Direction::Command, 0, 0};

LayoutHazards hazards_of(const ExecutableGraph& g, ProgramMode mode = {},
                         const HostTileAddresses& at = FIXED_HOST_TILE_ADDRESSES) {
  const auto layout = build_host_layout(g);
  EXPECT_TRUE(layout.has_value()) << layout.error().message();
  const auto found = find_layout_hazards(g, *layout, at, mode);
  EXPECT_TRUE(found.has_value()) << found.error().message();
  return found.value_or(LayoutHazards{});
}

struct HazardCase {
  const char* name;
  ExecutableGraph graph;
  ProgramMode mode;
  std::vector<LayoutHazard> expected;
};

TEST(LayoutHazards, FoundAsWorkedOutByHand) {
  // 2 KiB read in as two packets of 1024 at tile 3, 0x50000, and sent back from there in 8
  // packets of 256: the second input program's packet words land on the first packet's bytes,
  // and the output's 80 bytes of packet words on bytes not yet sent.
  const auto loopback =
      graph({binding({region(3, 0x50000, 0, 2048)})}, {binding({region(3, 0x50000, 0, 2048)})});
  const std::vector<HazardCase> cases{
      {"loopback under the program area",
       loopback,
       {},
       {{in(0, 0), Memory::Tile, 3, 0x50160, 0x50178, input(2), HazardCause::PacketWords, in(0, 0),
         input(1)},
        {out(0, 0), Memory::Tile, 3, 0x50160, 0x501B0, output(0), HazardCause::PacketWords,
         out(0, 0), std::nullopt}}},
      {"loopback split, coordinator elsewhere",
       loopback,
       {.split = true, .coordinator_tile = 9},
       {{in(0, 0), Memory::Tile, 3, 0x50160, 0x50168, input(2), HazardCause::PacketWords, in(0, 0),
         input(1)},
        {out(0, 0), Memory::Tile, 3, 0x50160, 0x501A8, output(0), HazardCause::PacketWords,
         out(0, 0), std::nullopt}}},
      {"loopback split, coordinator on the data's tile",
       loopback,
       {.split = true, .coordinator_tile = 3},
       {{in(0, 0), Memory::Tile, 3, 0x50160, 0x50168, input(2), HazardCause::PacketWords, in(0, 0),
         input(1)},
        {out(0, 0), Memory::Tile, 3, 0x50160, 0x501B0, output(0), HazardCause::PacketWords,
         out(0, 0), std::nullopt},
        {out(0, 0), Memory::Tile, 3, 0x50160, 0x501A8, output(0), HazardCause::PacketWords,
         out(0, 0), std::nullopt}}},
      {"data over the command word",
       graph({binding({region(0, 0x50000, 0, 64)})}, {}),
       {},
       {{COMMAND, Memory::Tile, 0, 0x50000, 0x50004, input(1), HazardCause::Data, in(0, 0),
         input(0)}}},
      {"another binding's data over arrived bytes",
       graph({binding({region(1, 0x51000, 0, 256)}), binding({region(1, 0x51080, 0, 256)})}, {}),
       {},
       {{in(0, 0), Memory::Tile, 1, 0x51080, 0x51100, input(2), HazardCause::Data, in(1, 0),
         input(1)}}},
      {"a later output program over an unsent output",
       graph({}, {binding({region(1, 0x60000, 0, 64), region(1, 0x50100, 64, 128)})}),
       {},
       // Output 0 (1 packet) writes 24 bytes at 0x50160; output 1 (1 packet of 128) its own.
       {{out(0, 1), Memory::Tile, 1, 0x50160, 0x50178, output(0), HazardCause::PacketWords,
         out(0, 0), std::nullopt},
        {out(0, 1), Memory::Tile, 1, 0x50160, 0x50178, output(1), HazardCause::PacketWords,
         out(0, 1), std::nullopt}}},
      {"outputs writing the same host bytes",
       graph({}, {binding({region(1, 0x60000, 0, 256), region(2, 0x60000, 128, 256)})}),
       {},
       {{out(0, 0), Memory::Host, 2, 64 + 128, 64 + 256, output(1), HazardCause::Data, out(0, 1),
         output(0)}}},
      {"an output inside an earlier one's host bytes",
       graph({}, {binding({region(1, 0x60000, 0, 512), region(2, 0x60000, 128, 64)})}),
       {},
       {{out(0, 0), Memory::Host, 2, 64 + 128, 64 + 192, output(1), HazardCause::Data, out(0, 1),
         output(0)}}},
      // The boundaries of a packet area: a slice ending one word into it, and one starting at
      // its last word (a to-host program of one packet: 24 bytes, 0x50160..0x50178).
      {"an input ending one word into the packet area",
       graph({binding({region(1, 0x50120, 0, 68), region(1, 0x51000, 128, 64)})}, {}),
       {},
       {{in(0, 0), Memory::Tile, 1, 0x50160, 0x50164, input(3), HazardCause::PacketWords, in(0, 1),
         input(2)}}},
      {"an input ending where the packet area begins",
       graph({binding({region(1, 0x50120, 0, 64), region(1, 0x51000, 64, 64)})}, {}),
       {},
       {}},
      {"an output starting at the packet area's last word",
       graph({}, {binding({region(1, 0x50174, 0, 64)})}),
       {},
       {{out(0, 0), Memory::Tile, 1, 0x50174, 0x50178, output(0), HazardCause::PacketWords,
         out(0, 0), std::nullopt}}},
      {"an output starting where the packet area ends",
       graph({}, {binding({region(1, 0x50178, 0, 64)})}),
       {},
       {}},
      {"a broadcast input is no hazard",
       graph({binding({region(1, 0x51000, 0, 1024), region(2, 0x51000, 0, 1024)})}, {}),
       {},
       {}},
      {"a slice arriving in several packets is no hazard",
       graph({binding({region(1, 0x51000, 0, 2048)})}, {binding({region(1, 0x60000, 0, 64)})}),
       {},
       {}},
  };
  for (const HazardCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hazards_of(c.graph, c.mode).hazards, c.expected);
  }
}

TEST(LayoutHazards, PlacesOfTheProgramsFollowTheGivenAddresses) {
  const auto g = graph({binding({region(3, 0x52000, 0, 2048)})}, {});
  // At the fixed addresses the data lies clear of every program; with the packet words moved
  // onto it, the second program's land on what the first delivered.
  EXPECT_TRUE(hazards_of(g).hazards.empty());
  const HostTileAddresses moved{.packet_address = 0x52100,
                                .command_address = HOST_COMMAND_ADDRESS,
                                .zero_read_address = HOST_ZERO_READ_ADDRESS};
  EXPECT_EQ(hazards_of(g, {}, moved).hazards,
            (std::vector<LayoutHazard>{{in(0, 0), Memory::Tile, 3, 0x52100, 0x52118, input(2),
                                        HazardCause::PacketWords, in(0, 0), input(1)}}));
  // Packet words moved onto the command word: the command read's own land before it arrives,
  // the next program's on tile 0 after.
  const auto on_tile_0 = graph({binding({region(0, 0x52000, 0, 64)})}, {});
  const HostTileAddresses under_command{.packet_address = 0x4FFF0,
                                        .command_address = HOST_COMMAND_ADDRESS,
                                        .zero_read_address = HOST_ZERO_READ_ADDRESS};
  EXPECT_EQ(hazards_of(on_tile_0, {}, under_command).hazards,
            (std::vector<LayoutHazard>{{COMMAND, Memory::Tile, 0, 0x50000, 0x50004, input(1),
                                        HazardCause::PacketWords, in(0, 0), input(0)}}));
}

TEST(LayoutHazards, RefusesALayoutOfAnotherGraphAndAddressesNoProgramAssemblesAt) {
  const auto g = graph({binding({region(3, 0x52000, 0, 2048)})}, {});
  const auto other = graph({binding({region(3, 0x52000, 0, 1024)})}, {});
  const auto layout = build_host_layout(g);
  ASSERT_TRUE(layout.has_value());
  const auto mismatch = find_layout_hazards(other, *layout);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().message(), "host layout does not match its graph");

  const HostTileAddresses misaligned{.packet_address = 0x50164,
                                     .command_address = HOST_COMMAND_ADDRESS,
                                     .zero_read_address = HOST_ZERO_READ_ADDRESS};
  for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 0}}) {
    const auto refused = find_layout_hazards(g, *layout, misaligned, mode);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), RuntimeError(vorelk_exchange::ExchangeError::host_packet()));
    EXPECT_FALSE(reserved_tile_ranges(*layout, misaligned, mode).has_value());
  }
}

TEST(LayoutHazards, WarnsOfShapesThatDisagreeAndFileBytesNoSliceCovers) {
  using Kind = GraphWarning::Kind;
  struct Case {
    const char* name;
    const char* dtype;
    std::vector<std::uint32_t> shape;
    std::vector<vorelk_package::RegionSlice> slices;
    std::vector<GraphWarning> expected;  // of an input binding 0
  };
  const std::vector<Case> cases{
      {"shape fits", "f32", {4, 16}, {region(1, 0x51000, 0, 256)}, {}},
      {"one element short",
       "f32",
       {4, 16},
       {region(1, 0x51000, 0, 252)},
       {{Kind::ShapeMismatch, Direction::Input, 0, 256, 252}}},
      {"an element type of 2 bytes",
       "bf16",
       {64},
       {region(1, 0x51000, 0, 256)},
       {{Kind::ShapeMismatch, Direction::Input, 0, 128, 256}}},
      {"an unknown element type says nothing", "q4", {3}, {region(1, 0x51000, 0, 256)}, {}},
      {"no shape says nothing", "u8", {}, {region(1, 0x51000, 0, 256)}, {}},
      {"a shape too large for 64 bits",
       "u64",
       {0xFFFFFFFF, 0xFFFFFFFF, 2},
       {region(1, 0x51000, 0, 256)},
       {{Kind::ShapeMismatch, Direction::Input, 0, UINT64_MAX, 256}}},
      {"a gap of one word",
       "u8",
       {},
       {region(1, 0x51000, 0, 64), region(1, 0x52000, 68, 60)},
       {{Kind::UncoveredFileBytes, Direction::Input, 0, 64, 68}}},
      {"gaps before, between and not after",
       "u8",
       {},
       {region(1, 0x51000, 512, 256), region(1, 0x52000, 64, 64), region(2, 0x51000, 64, 128)},
       {{Kind::UncoveredFileBytes, Direction::Input, 0, 0, 64},
        {Kind::UncoveredFileBytes, Direction::Input, 0, 192, 512}}},
      {"a broadcast covers its bytes once",
       "u8",
       {512},
       {region(1, 0x51000, 0, 512), region(2, 0x51000, 0, 512)},
       {}},
      {"overlapping slices leave no gap",
       "u8",
       {},
       {region(1, 0x51000, 0, 256), region(2, 0x51000, 128, 256), region(3, 0x51000, 256, 256)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorelk_package::Binding b{.name = "b", .dtype = c.dtype, .shape = c.shape, .slices = c.slices};
    EXPECT_EQ(hazards_of(graph({b}, {})).warnings, c.expected);
    // The layout is clear, so the one walk found these; the plain steps, which a layout with a
    // hazard takes, warn alike.
    const ExecutableGraph g = graph({b}, {});
    const auto layout = build_host_layout(g);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(detail::plain_clear_layout_warnings(g, *layout, FIXED_HOST_TILE_ADDRESSES, {}),
              std::optional(c.expected));
    // The same binding as an output warns alike, under its own direction.
    auto as_output = c.expected;
    for (GraphWarning& w : as_output) {
      w.direction = Direction::Output;
    }
    for (auto& slice : b.slices) {
      slice.tile_address += 0x20000;
    }
    EXPECT_EQ(hazards_of(graph({}, {b})).warnings, as_output);
  }
}

TEST(ReservedTileRanges, CoverThePacketAreaOfEveryTileAProgramRunsOnAndTheCommandWord) {
  using Use = ReservedTileRange::Use;
  const auto g = graph({binding({region(3, 0x52000, 0, 2048)})},
                       {binding({region(5, 0x60000, 0, 2048), region(3, 0x60000, 2048, 512)})});
  const auto layout = build_host_layout(g);
  ASSERT_TRUE(layout.has_value());
  // Tile 0: the command read's 24 bytes and the command word; tile 3: the longer of the input
  // programs' 24 bytes and the 512-byte output's 8·2 + 16; tile 5: 8·8 + 16.
  EXPECT_EQ(reserved_tile_ranges(*layout),
            (std::vector<ReservedTileRange>{{0, 0x50000, 0x50004, Use::CommandWord},
                                            {0, 0x50160, 0x50178, Use::PacketWords},
                                            {3, 0x50160, 0x50180, Use::PacketWords},
                                            {5, 0x50160, 0x501B0, Use::PacketWords}}));
  // Split on tile 7: the sources' packet words on their tiles (8, and 8·n + 8), the
  // coordinators' on tile 7, as long as a complete program's.
  EXPECT_EQ(reserved_tile_ranges(*layout, FIXED_HOST_TILE_ADDRESSES, {true, 7}),
            (std::vector<ReservedTileRange>{{0, 0x50000, 0x50004, Use::CommandWord},
                                            {0, 0x50160, 0x50178, Use::PacketWords},
                                            {3, 0x50160, 0x50178, Use::PacketWords},
                                            {5, 0x50160, 0x501A8, Use::PacketWords},
                                            {7, 0x50160, 0x501B0, Use::PacketWords}}));
}

// The packet areas, with single-packet to-tile programs measured once per tile, equal those of
// every program measured, error included: on the layouts of random graphs (many programs on a
// tile), with transfers moved to other tiles, addresses and sizes after the first on a tile has
// been measured, at addresses some programs do not assemble at, in both modes.
TEST(PacketAreasProperties, MeasuredOncePerTileAgreeWithEveryProgramMeasured) {
  using test_support::GraphGenerator;
  GraphGenerator generator(0x7061636B6574ull, /*assembly_faults=*/true,
                           GraphGenerator::Focus::ShortInputs);
  std::mt19937_64 rng(0x61726561ull);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  const HostTileAddresses addresses[] = {
      FIXED_HOST_TILE_ADDRESSES,
      {.packet_address = 0x50164},  // misaligned: no to-tile program assembles
      {.packet_address = 0xFFFF8},  // the reach ends inside the packet words
      {.packet_address = 0x60000, .zero_read_address = 0x3},
  };
  int compared = 0;
  int refused = 0;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const auto laid_out = detail::lay_out_host_memory(generator.next());
    if (!laid_out) {
      continue;
    }
    HostLayout layout = *laid_out;
    // Some transfers, late in the layout, moved where their programs differ or fail.
    for (std::uint64_t k = pick(0, 3); k > 0 && layout.inputs.size() > 1; --k) {
      HostTransfer& t = layout.inputs[pick(layout.inputs.size() / 2, layout.inputs.size() - 1)];
      switch (pick(0, 3)) {
        case 0:
          t.physical_tile = static_cast<std::uint16_t>(pick(0, 1) ? pick(0, 3) : pick(0, 5000));
          break;
        case 1:
          t.tile_address = static_cast<std::uint32_t>(pick(0, 0x60000));
          break;
        case 2:
          t.bytes = static_cast<std::uint32_t>(pick(0, 9000));
          break;
        default:
          t.host_offset =
              static_cast<std::uint32_t>(pick(0, 1) ? t.host_offset + 32 : pick(0, 1u << 20));
          break;
      }
    }
    for (const HostTileAddresses& at : addresses) {
      for (const ProgramMode mode :
           {ProgramMode{}, ProgramMode{true, 0},
            ProgramMode{true, static_cast<std::uint16_t>(pick(0, 5000))}}) {
        const auto plain = detail::plain_packet_areas(layout, at, mode);
        EXPECT_EQ(detail::packet_areas(layout, at, mode), plain);
        ++compared;
        refused += plain.has_value() ? 0 : 1;
      }
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(compared, 10000);
  EXPECT_GT(refused, 2000);
}

// Sharded graphs that mostly keep clear of the programs and of one another, each slice now and
// then moved onto the command word or the packet area, onto or below an earlier slice of its
// tile, emptied, swapped in file order with the one before it, or pulled back onto file bytes
// already covered or past a gap; some shapes disagree with the sizes.
class ShardedGraphs {
 public:
  explicit ShardedGraphs(std::uint64_t seed) : rng_(seed) {}

  ExecutableGraph next() {
    const std::uint64_t tiles = pick(0, 3) == 0 ? pick(1, 1471) : pick(1, 6);
    crowding_ = pick(0, 2) == 0 ? 25 : 5;
    std::vector<vorelk_package::Binding> inputs(pick(0, 3));
    std::vector<vorelk_package::Binding> outputs(pick(inputs.empty() ? 1 : 0, 3));
    std::vector<std::uint64_t> cursor(tiles, 0x50400);
    for (auto& b : inputs) {
      b = sharded(tiles, true, cursor);
    }
    if (!inputs.empty() && chance(10)) {
      // The first place of tile 0 on the command word.
      inputs.front().slices.front().tile = 0;
      inputs.front().slices.front().tile_address = 0x50000;
    }
    cursor.assign(tiles, 0x60000);
    for (auto& b : outputs) {
      b = sharded(tiles, false, cursor);
    }
    return graph(std::move(inputs), std::move(outputs));
  }

 private:
  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }
  bool chance(std::uint64_t percent) { return pick(0, 99) < percent; }

  vorelk_package::Binding sharded(std::uint64_t tiles, bool input,
                                  std::vector<std::uint64_t>& cursor) {
    auto b = binding({});
    const std::uint64_t unit = input ? 32 : 4;
    // Inputs up to one Long packet, so that their slices cross pages; outputs on the 64-byte grid
    // half the time, where programs of one shape are measured once, some of whole pages.
    const std::uint64_t size = input        ? 64 * (chance(50) ? pick(1, 8) : pick(1, 16))
                               : chance(50) ? 4 * pick(1, 600)
                               : chance(70) ? 64 * pick(1, 40)
                                            : 4096 * pick(1, 3);
    // Now and then a run over every tile, as a compiler shards a binding across the device.
    const std::uint64_t count = chance(15) ? tiles : pick(1, 12);
    // Often tile 0 first, where a crowded first place meets the command word in address order.
    const std::uint64_t first_tile = chance(50) ? 0 : pick(0, tiles - 1);
    std::uint64_t file_offset = chance(80) ? 0 : 64 * pick(1, 4);
    // Half the bindings at one tile address on every tile, past the places before it, as the
    // builder's regular bindings are; the others each at the end of its own tile's places.
    std::uint64_t one_address = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      one_address = std::max(one_address, cursor[(first_tile + i) % tiles]);
    }
    const bool at_one_address = chance(50);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t tile = (first_tile + i) % tiles;
      auto slice = region(static_cast<std::uint32_t>(tile),
                          static_cast<std::uint32_t>(at_one_address ? one_address : cursor[tile]),
                          file_offset, size);
      if (chance(crowding_)) {
        crowd(slice, b, input, unit);
      }
      cursor[tile] = std::max<std::uint64_t>(cursor[tile], slice.tile_address + slice.size);
      file_offset = slice.file_offset + slice.size;
      b.slices.push_back(slice);
    }
    std::uint64_t bytes = 0;
    for (const auto& slice : b.slices) {
      bytes = std::max(bytes, slice.file_offset + slice.size);
    }
    if (chance(50)) {
      b.shape = {static_cast<std::uint32_t>(chance(80) ? bytes : bytes + 64)};
    }
    return b;
  }

  void crowd(vorelk_package::RegionSlice& slice, vorelk_package::Binding& b, bool input,
             std::uint64_t unit) {
    const std::uint64_t anchors[] = {0x50000, 0x50160, 0x50170, 0x501A0};
    switch (pick(0, 7)) {
      case 0:
        slice.tile_address = static_cast<std::uint32_t>(anchors[pick(0, 3)]);
        break;
      case 7:
        // Ending just past the packet address.
        slice.tile = 0;
        slice.tile_address = static_cast<std::uint32_t>(0x50160 - slice.size + unit * pick(1, 2));
        break;
      case 1:
        if (!b.slices.empty()) {
          const auto& other = b.slices[pick(0, b.slices.size() - 1)];
          slice.tile = other.tile;
          slice.tile_address = static_cast<std::uint32_t>(other.tile_address + unit * pick(0, 4));
        }
        break;
      case 2:
        // Below every earlier slice of its tile, clear of them and of the programs.
        slice.tile_address = input ? 0x50200 : 0x40000;
        break;
      case 3:
        slice.size = 0;
        break;
      case 4:
        if (!b.slices.empty()) {
          std::swap(slice.file_offset, b.slices.back().file_offset);
        }
        break;
      case 5:
        slice.file_offset = slice.file_offset >= 64 ? slice.file_offset - 64 : 0;
        break;
      default:
        slice.file_offset += 64 * pick(1, 3);
        break;
    }
  }

  std::mt19937_64 rng_;
  std::uint64_t crowding_ = 5;  // percent of slices crowded
};

// Breaks the regularity of a layout or of its graph at one field of one record, picked anywhere
// (most often in the middle of a run): a region slice's tile, tile address, file offset or size;
// a host slice's page, page offset, file offset or size; a transfer's direction, tile, tile
// address, host offset or bytes, or its packet count (one transfer cut in two, or two merged).
void break_regularity(ExecutableGraph& g, HostLayout& layout, std::mt19937_64& rng) {
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  const bool inputs = pick(0, 3) != 0;
  switch (pick(0, 2)) {
    case 0: {
      auto& bindings = inputs ? g.host_inputs : g.host_outputs;
      if (bindings.empty()) {
        return;
      }
      auto& slices = bindings[pick(0, bindings.size() - 1)].slices;
      if (slices.empty()) {
        return;
      }
      auto& r = slices[pick(0, slices.size() - 1)];
      switch (pick(0, 3)) {
        case 0:
          r.tile = pick(0, 1) ? r.tile + 1 : (r.tile == 0 ? 1 : r.tile - 1);
          break;
        case 1:
          r.tile_address = static_cast<std::uint32_t>(r.tile_address + (pick(0, 1) ? 32 : 64));
          break;
        case 2:
          r.file_offset += 64;
          break;
        default:
          r.size = r.size > 64 && pick(0, 1) ? r.size - 64 : r.size + 64;
          break;
      }
      return;
    }
    case 1: {
      auto& calls = layout.protocol.calls;
      if (calls.empty()) {
        return;
      }
      auto& slices = inputs ? calls.front().inputs : calls.front().outputs;
      if (slices.empty()) {
        return;
      }
      auto& h = slices[pick(0, slices.size() - 1)];
      switch (pick(0, 3)) {
        case 0:
          h.page += 1;
          break;
        case 1:
          h.page_offset += 64;
          break;
        case 2:
          h.file_offset += 64;
          break;
        default:
          h.size = h.size > 64 ? h.size - 64 : h.size + 64;
          break;
      }
      return;
    }
    default: {
      // Not the command read; one transfer after it to merge with.
      auto& transfers = inputs ? layout.inputs : layout.outputs;
      const std::size_t first = inputs ? 1 : 0;
      if (transfers.size() < first + 2) {
        return;
      }
      const std::size_t k = pick(first, transfers.size() - 2);
      HostTransfer& t = transfers[k];
      switch (pick(0, 6)) {
        case 0:
          t.direction =
              t.direction == HostDirection::ToTile ? HostDirection::ToHost : HostDirection::ToTile;
          break;
        case 1:
          t.physical_tile = static_cast<std::uint16_t>(t.physical_tile + 1);
          break;
        case 2:
          t.tile_address += 32;
          break;
        case 3:
          t.host_offset += 64;
          break;
        case 4:
          t.bytes = t.bytes > 64 ? t.bytes - 64 : t.bytes + 64;
          break;
        case 5:
          // Cut in two on the 64-byte grid: the same bytes in one more packet.
          if (t.bytes >= 128) {
            HostTransfer rest = t;
            t.bytes = 64 * static_cast<std::uint32_t>(pick(1, t.bytes / 64 - 1));
            rest.tile_address += t.bytes;
            rest.host_offset += t.bytes;
            rest.bytes -= t.bytes;
            transfers.insert(transfers.begin() + static_cast<std::ptrdiff_t>(k) + 1, rest);
          }
          break;
        default:
          // Merged with the next: the same bytes in one fewer.
          if (transfers[k + 1].physical_tile == t.physical_tile) {
            t.bytes += transfers[k + 1].bytes;
            transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(k) + 1);
          }
          break;
      }
      return;
    }
  }
}

// The one walk gives what the plain steps give (the sources read back, every program measured,
// the graph checked, then the screen), warnings and order included: on sharded graphs crowded
// now and then (runs over every tile at one address among them, as the builder lays out regular
// bindings), on their layouts with a transfer altered or a run's regularity broken at one field,
// at addresses whose packet area lands on the inputs or that no to-tile program assembles at, in
// both modes.
TEST(ClearLayoutProperties, OneWalkAgreesWithThePlainSteps) {
  ShardedGraphs graphs(0x636C656172ull);
  std::mt19937_64 rng(0x77616C6Bull);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  const HostTileAddresses addresses[] = {
      FIXED_HOST_TILE_ADDRESSES,
      {.packet_address = 0x50400},  // the packet area on the first input places
      {.packet_address = 0x50164},  // misaligned: no to-tile program assembles
  };
  int clear = 0;
  int not_clear = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    ExecutableGraph g = graphs.next();
    const auto built = build_host_layout(g);
    if (!built) {
      continue;
    }
    HostLayout layout = *built;
    if (pick(0, 9) == 0) {
      auto& transfers = pick(0, 1) == 0 || layout.outputs.empty() ? layout.inputs : layout.outputs;
      if (!transfers.empty()) {
        HostTransfer& t = transfers[pick(0, transfers.size() - 1)];
        switch (pick(0, 3)) {
          case 0:
            t.physical_tile = static_cast<std::uint16_t>(t.physical_tile ^ 1);
            break;
          case 1:
            t.tile_address += 32;
            break;
          case 2:
            t.host_offset += 64;
            break;
          default:
            t.bytes = t.bytes > 64 ? t.bytes - 64 : t.bytes + 64;
            break;
        }
      }
    }
    if (pick(0, 19) == 0 && !g.host_inputs.empty() && !g.host_inputs[0].slices.empty()) {
      // A graph the layout was not made from.
      g.host_inputs[0].slices[0].file_offset += 64;
    }
    if (pick(0, 3) == 0) {
      break_regularity(g, layout, rng);
    }
    for (const HostTileAddresses& at : addresses) {
      for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 0},
                                     ProgramMode{true, static_cast<std::uint16_t>(pick(0, 3))}}) {
        const auto plain = detail::plain_clear_layout_warnings(g, layout, at, mode);
        EXPECT_EQ(detail::clear_layout_warnings(g, layout, at, mode), plain);
        (plain ? clear : not_clear) += 1;
      }
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(clear, 1500);
  EXPECT_GT(not_clear, 1500);
}

// Regular layouts, as the builder lays out sharded bindings (over tiles one after another at one
// tile address, inputs back to back up to one Long packet, crossing pages, outputs of whole pages
// or less), each broken
// at one field of one record, give what the plain steps give in both modes; and a run whose
// file offsets reach the end of 64 bits is refused where the plain steps refuse it.
TEST(ClearLayoutProperties, RegularRunsBrokenAtEachFieldAgreeWithThePlainSteps) {
  std::mt19937_64 rng(0x72756E73ull);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  int clear = 0;
  int not_clear = 0;
  for (int iteration = 0; iteration < 400; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const std::uint64_t tiles = pick(2, 40);
    const std::uint64_t first_tile = pick(0, 1) ? 0 : pick(1, 2000);
    std::vector<vorelk_package::Binding> inputs(pick(1, 3));
    // Clear of the programs, or where they meet the programs' packet words.
    const std::uint64_t anchors[] = {0x50400, 0x50400, 0x50180, 0x50140};
    std::uint64_t address = anchors[pick(0, 3)];
    for (auto& b : inputs) {
      const std::uint64_t size = 64 * pick(1, 16);
      b = binding({});
      for (std::uint64_t i = 0; i < tiles; ++i) {
        b.slices.push_back(region(static_cast<std::uint32_t>(first_tile + i),
                                  static_cast<std::uint32_t>(address), i * size, size));
      }
      address += size;
    }
    // Outputs of whole pages (a run) or of a part of one.
    std::vector<vorelk_package::Binding> outputs(1, binding({}));
    const std::uint64_t output_size = pick(0, 2) == 0 ? 256 : 4096 * pick(1, 2);
    const std::uint32_t output_address = pick(0, 3) == 0 ? 0x50180 : 0x70000;
    for (std::uint64_t i = 0; i < tiles; ++i) {
      outputs[0].slices.push_back(region(static_cast<std::uint32_t>(first_tile + i), output_address,
                                         i * output_size, output_size));
    }
    const ExecutableGraph regular = graph(std::move(inputs), std::move(outputs));
    const auto built = build_host_layout(regular);
    ASSERT_TRUE(built.has_value());
    for (int broken = 0; broken < 8; ++broken) {
      ExecutableGraph g = regular;
      HostLayout layout = *built;
      if (broken > 0) {
        break_regularity(g, layout, rng);
      }
      for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 0}}) {
        const auto plain =
            detail::plain_clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, mode);
        EXPECT_EQ(detail::clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, mode), plain);
        (plain ? clear : not_clear) += 1;
      }
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(clear, 500);
  EXPECT_GT(not_clear, 1000);

  // A clear regular layout (inputs crossing pages, outputs of whole pages off the page grid),
  // each field of a record in the middle of a run moved, one at a time.
  {
    std::vector<vorelk_package::Binding> inputs(2, binding({}));
    std::vector<vorelk_package::Binding> outputs(1, binding({}));
    for (std::uint32_t t = 0; t < 12; ++t) {
      inputs[0].slices.push_back(region(t, 0x50400, t * 1024, 1024));
      inputs[1].slices.push_back(region(t, 0x50800, t * 192, 192));
      outputs[0].slices.push_back(region(t, 0x70000, t * 8192, 8192));
    }
    const ExecutableGraph regular = graph(std::move(inputs), std::move(outputs));
    const HostLayout built = *build_host_layout(regular);
    using Move = void (*)(ExecutableGraph&, HostLayout&);
    const Move moves[] = {
        [](ExecutableGraph& g, HostLayout&) { g.host_inputs[0].slices[5].tile += 1; },
        [](ExecutableGraph& g, HostLayout&) { g.host_inputs[0].slices[5].tile_address += 64; },
        [](ExecutableGraph& g, HostLayout&) { g.host_outputs[0].slices[5].tile_address += 4; },
        [](ExecutableGraph& g, HostLayout&) { g.host_outputs[0].slices[5].size -= 4096; },
        [](ExecutableGraph&, HostLayout& l) { l.protocol.calls[0].inputs[7].file_offset += 64; },
        [](ExecutableGraph&, HostLayout& l) { l.protocol.calls[0].inputs[7].page += 1; },
        [](ExecutableGraph&, HostLayout& l) { l.protocol.calls[0].outputs[7].file_offset += 64; },
        [](ExecutableGraph&, HostLayout& l) { l.protocol.calls[0].outputs[8].file_offset += 64; },
        [](ExecutableGraph&, HostLayout& l) { l.protocol.calls[0].outputs[7].page_offset += 64; },
        [](ExecutableGraph&, HostLayout& l) { l.outputs[6].host_offset += 4096; },
        [](ExecutableGraph&, HostLayout& l) { l.outputs[6].bytes -= 4; },
        [](ExecutableGraph&, HostLayout& l) { l.outputs[6].physical_tile = 3000; },
        [](ExecutableGraph&, HostLayout& l) { l.inputs[8].host_offset += 64; },
        [](ExecutableGraph&, HostLayout& l) { l.inputs[8].direction = HostDirection::ToHost; },
    };
    for (std::size_t m = 0; m < std::size(moves); ++m) {
      SCOPED_TRACE("move " + std::to_string(m));
      ExecutableGraph g = regular;
      HostLayout layout = built;
      moves[m](g, layout);
      for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 0}}) {
        EXPECT_EQ(detail::clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, mode),
                  detail::plain_clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, mode));
      }
    }
    // Runs of outputs swept across the programs' packet words: where only the coordinator tile's
    // area (in the middle of the run) reaches them, and where only the run's own programs do,
    // after a first slice of a smaller program.
    for (const bool smaller_first : {false, true}) {
      ExecutableGraph g = regular;
      if (smaller_first) {
        g.host_outputs[0].slices[0].size = 4096;
        for (std::size_t t = 1; t < g.host_outputs[0].slices.size(); ++t) {
          g.host_outputs[0].slices[t].file_offset = 4096 + (t - 1) * 8192;
        }
      }
      for (std::uint32_t at = 0x50200; at < 0x50300; at += 4) {
        SCOPED_TRACE("outputs at " + std::to_string(at));
        for (auto& slice : g.host_outputs[0].slices) {
          slice.tile_address = at;
        }
        const HostLayout layout = *build_host_layout(g);
        for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 7}}) {
          EXPECT_EQ(
              detail::clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, mode),
              detail::plain_clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, mode));
        }
      }
    }
  }

  // Three slices of 64 bytes, the first past a gap and the last ending at 2^64: the run after
  // the first would pass the end of the file's 64 bits.
  ExecutableGraph g = graph({binding({region(0, 0x50400, 0, 64), region(1, 0x50400, 64, 64),
                                      region(2, 0x50400, 128, 64)})},
                            {});
  HostLayout layout = *build_host_layout(g);
  const std::uint64_t shift = std::numeric_limits<std::uint64_t>::max() - 192 + 1;
  for (auto& slice : g.host_inputs[0].slices) {
    slice.file_offset += shift;
  }
  for (auto& slice : layout.protocol.calls.front().inputs) {
    slice.file_offset += shift;
  }
  EXPECT_EQ(detail::plain_clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, {}),
            std::nullopt);
  EXPECT_EQ(detail::clear_layout_warnings(g, layout, FIXED_HOST_TILE_ADDRESSES, {}), std::nullopt);
}

// The packet areas of sharded layouts, with to-host programs of one shape measured once, equal
// those of every program measured, error included: outputs moved by whole pages in host memory
// (alike), by a few bytes in their page, tile address or size, or onto tiles at and past the last
// that a host-read header names, at addresses where some packet counts reach past the sends, in
// both modes.
TEST(PacketAreasProperties, ToHostProgramsOfOneShapeAgreeWithEveryProgramMeasured) {
  ShardedGraphs graphs(0x746F686F7374ull);
  std::mt19937_64 rng(0x73686170ull);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  const HostTileAddresses addresses[] = {
      FIXED_HOST_TILE_ADDRESSES,
      {.packet_address = 0xFFD00},  // the reach ends inside longer programs' packet words
      {.packet_address = 0x60000, .zero_read_address = 0x3},  // no zero-byte read
  };
  int compared = 0;
  int refused = 0;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const auto built = build_host_layout(graphs.next());
    if (!built || built->outputs.empty()) {
      continue;
    }
    HostLayout layout = *built;
    for (std::uint64_t k = pick(0, 4); k > 0; --k) {
      HostTransfer& t = layout.outputs[pick(0, layout.outputs.size() - 1)];
      switch (pick(0, 5)) {
        case 0:
          t.host_offset += static_cast<std::uint32_t>(0x1000 * pick(1, 4));
          break;
        case 1:
          t.host_offset += pick(0, 1) ? 4u : 64u;
          break;
        case 2:
          t.tile_address += 4;
          break;
        case 3:
          t.bytes += pick(0, 1) ? 4u : 64u;
          break;
        default:
          t.physical_tile = static_cast<std::uint16_t>(pick(2046, 2049) + (pick(0, 1) ? 0 : 2048));
          break;
      }
    }
    for (const HostTileAddresses& at : addresses) {
      for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 0}}) {
        const auto plain = detail::plain_packet_areas(layout, at, mode);
        EXPECT_EQ(detail::packet_areas(layout, at, mode), plain);
        ++compared;
        refused += plain.has_value() ? 0 : 1;
      }
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(compared, 2000);
  EXPECT_GT(refused, 300);
}

// The walk's boundaries, where a place just meets its tile's packet area or the command word:
// an output place moved in 4-byte steps across the packet area, and an input place moved in
// 32-byte steps across the packet area and across a command word moved off the window's base,
// give at every step what the plain steps give, in both modes.
TEST(ClearLayoutProperties, PlacesSweptAcrossTheAreasAgreeWithThePlainSteps) {
  const HostTileAddresses addresses[] = {
      FIXED_HOST_TILE_ADDRESSES,
      {.packet_address = 0x50800, .command_address = 0x50400},
  };
  int clear = 0;
  int not_clear = 0;
  for (const HostTileAddresses& at : addresses) {
    for (const bool sweep_input : {false, true}) {
      const std::uint32_t step = sweep_input ? 32 : 4;
      for (std::uint32_t start = 0x50000; start < 0x50C00; start += step) {
        SCOPED_TRACE((sweep_input ? "input at " : "output at ") + std::to_string(start));
        const auto input = region(0, sweep_input ? start : 0x52000, 0, 64);
        const auto output = region(0, sweep_input ? 0x60000 : start, 0, 64);
        const ExecutableGraph g = graph({binding({input})}, {binding({output})});
        const auto layout = build_host_layout(g);
        if (!layout) {
          continue;
        }
        for (const ProgramMode mode : {ProgramMode{}, ProgramMode{true, 0}, ProgramMode{true, 1}}) {
          const auto plain = detail::plain_clear_layout_warnings(g, *layout, at, mode);
          EXPECT_EQ(detail::clear_layout_warnings(g, *layout, at, mode), plain);
          (plain ? clear : not_clear) += 1;
        }
      }
    }
  }
  EXPECT_GT(clear, 0);
  EXPECT_GT(not_clear, 0);
}

}  // namespace
}  // namespace vorelk_runtime
