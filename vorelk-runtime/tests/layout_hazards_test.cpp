// The hazard pass on small graphs whose hazards are worked out by hand from the program sizes:
// a to-tile program's 24 bytes of packet words (16 bytes in split mode, 8 on each tile), a
// to-host program's 8·n + 16 (8·n + 8 for its source), the command word on tile 0 at 0x50000.

#include <gtest/gtest.h>

#include <cstdint>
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
    const std::uint64_t size = input ? 64 * pick(1, 8) : 4 * pick(1, 600);
    const std::uint64_t count = pick(1, 12);
    // Often tile 0 first, where a crowded first place meets the command word in address order.
    const std::uint64_t first_tile = chance(50) ? 0 : pick(0, tiles - 1);
    std::uint64_t file_offset = chance(80) ? 0 : 64 * pick(1, 4);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t tile = (first_tile + i) % tiles;
      auto slice = region(static_cast<std::uint32_t>(tile),
                          static_cast<std::uint32_t>(cursor[tile]), file_offset, size);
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

// The one walk gives what the plain steps give (the sources read back, every program measured,
// the graph checked, then the screen), warnings and order included: on sharded graphs crowded
// now and then, on their layouts with a transfer altered, at addresses whose packet area lands on
// the inputs or that no to-tile program assembles at, in both modes.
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
