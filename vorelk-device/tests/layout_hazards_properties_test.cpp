// The runtime's hazard pass, a static model, against the virtual device, the dynamic one, over
// random graphs that place slices at, across and around the program area, the command word and
// one another: the hazards are the runs' PlaceOverwritten damage record for record, in complete
// and split mode and with either tile fill, and a layout without hazards runs intact. A run that
// leaves out judging overwrites when the pass finds no hazard reports what the run that judges
// every write reports, the layout's own programs or altered ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "crowded_graphs.hpp"
#include "device_test_support.hpp"
#include "exchange_run.hpp"
#include "hazard_damage.hpp"

namespace vorelk_device {
namespace {

namespace rt = vorelk_runtime;
using test_support::stage;
using test_support::Staged;

using test_support::from_damage;
using test_support::from_hazards;
using test_support::Overwrite;

using test_support::CrowdedGraphs;

struct Counts {
  int graphs = 0;
  int hazardous = 0;
  int clean = 0;
  int host = 0;
};

void check(const rt::ExecutableGraph& g, std::uint64_t seed, rt::ProgramMode mode, Counts& counts) {
  const auto layout = rt::build_host_layout(g);
  if (!layout) {
    return;
  }
  ++counts.graphs;
  const auto hazards = rt::find_layout_hazards(g, *layout, rt::FIXED_HOST_TILE_ADDRESSES, mode);
  ASSERT_TRUE(hazards.has_value()) << hazards.error().message();
  const std::vector<Overwrite> expected = from_hazards(hazards->hazards);
  counts.hazardous += expected.empty() ? 0 : 1;
  counts.host +=
      std::any_of(expected.begin(), expected.end(), [](const Overwrite& o) { return o.host; }) ? 1
                                                                                               : 0;
  for (const TileFill fill : {TileFill::zero(), TileFill::pattern()}) {
    SCOPED_TRACE(fill == TileFill::zero() ? "zero fill" : "pattern fill");
    Staged s = stage(g, seed);
    RunOptions options;
    options.tile_fill = fill;
    options.split = mode.split;
    options.coordinator_tile = mode.coordinator_tile;
    // The device judges every write here, so that its damage is found without the pass's answer.
    const auto report =
        detail::run_host_exchange(s.layout, s.graph, s.memory, options, detail::OverlapSearch::Tree,
                                  detail::OverwriteJudging::EveryWrite);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    ASSERT_EQ(from_damage(*report, s.layout), expected);
    if (expected.empty()) {
      EXPECT_TRUE(report->intact())
          << ::testing::PrintToString(test_support::damage_lines(*report));
    }
  }
  counts.clean += expected.empty() ? 1 : 0;
}

TEST(LayoutHazardProperties, HazardsAreThePlacesARunOverwritesAndWithoutThemItRunsIntact) {
  std::mt19937_64 seeds(0x4A2A2D05);
  CrowdedGraphs maker(seeds());
  Counts complete;
  Counts split;
  for (int i = 0; i < 400; ++i) {
    const std::uint64_t seed = seeds();
    const rt::ExecutableGraph g = maker.make();
    SCOPED_TRACE("graph " + std::to_string(i));
    check(g, seed, {}, complete);
    check(g, seed, {.split = true, .coordinator_tile = maker.coordinator()}, split);
    if (HasFatalFailure()) {
      return;
    }
  }
  for (const Counts& c : {complete, split}) {
    EXPECT_GT(c.graphs, 200);
    EXPECT_GT(c.hazardous, 50);
    EXPECT_GT(c.clean, 50);
    EXPECT_GT(c.host, 10);
  }
}

// What a report holds besides the tile memory, and the host memory the run left.
struct RunOutcome {
  std::vector<Damage> damage;
  std::vector<BindingResult> inputs;
  std::vector<BindingResult> outputs;
  std::vector<TileRange> program_areas;
  ProgramTrace totals;
  std::uint64_t programs = 0;
  std::vector<std::byte> host;

  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

// The options of the i-th crowded graph: both fills and both modes in turn, a coordinator tile
// drawn by the maker.
RunOptions options_for(int i, CrowdedGraphs& maker) {
  RunOptions options;
  options.tile_fill = i % 2 == 0 ? TileFill::zero() : TileFill::pattern();
  options.split = i % 3 == 0;
  options.coordinator_tile = maker.coordinator();
  return options;
}

RunOutcome run_forms(const rt::ExecutableGraph& g, std::uint64_t seed, const RunOptions& options,
                     detail::OverwriteJudging judging, detail::OutputPath path) {
  Staged s = stage(g, seed);
  // The input comparison goes with `judging`: where written when overwrites are judged unless
  // proven clear, at the phase's end when every write is judged.
  const auto comparison = judging == detail::OverwriteJudging::UnlessProvenClear
                              ? detail::InputComparison::WhereWritten
                              : detail::InputComparison::AtPhaseEnd;
  const auto report = detail::run_host_exchange(
      s.layout, s.graph, s.memory, options, detail::OverlapSearch::Tree, judging, path, comparison);
  EXPECT_TRUE(report.has_value()) << report.error().message();
  if (!report) {
    return {};
  }
  return RunOutcome{report->damage,
                    report->inputs,
                    report->outputs,
                    report->program_areas,
                    report->totals,
                    report->programs,
                    std::vector<std::byte>(s.memory.bytes().begin(), s.memory.bytes().end())};
}

// With the output comparison that goes with `judging` (every fast form, or every plain one).
RunOutcome run_judging(const rt::ExecutableGraph& g, std::uint64_t seed, const RunOptions& options,
                       detail::OverwriteJudging judging) {
  return run_forms(g, seed, options, judging,
                   judging == detail::OverwriteJudging::EveryWrite ? detail::OutputPath::Plain
                                                                   : detail::OutputPath::Fast);
}

TEST(LayoutHazardProperties, RunsProvenClearReportAsRunsThatJudgeEveryWrite) {
  std::mt19937_64 seeds(0x5EED0C1E);
  CrowdedGraphs maker(seeds());
  int clean = 0;
  int altered_overwrites = 0;
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t seed = seeds();
    const rt::ExecutableGraph g = maker.make();
    SCOPED_TRACE("graph " + std::to_string(i));
    const auto layout = rt::build_host_layout(g);
    if (!layout) {
      continue;
    }
    RunOptions options = options_for(i, maker);
    const auto hazards = rt::find_layout_hazards(
        g, *layout, rt::FIXED_HOST_TILE_ADDRESSES,
        {.split = options.split, .coordinator_tile = options.coordinator_tile});
    ASSERT_TRUE(hazards.has_value()) << hazards.error().message();
    clean += hazards->hazards.empty() ? 1 : 0;
    EXPECT_EQ(run_judging(g, seed, options, detail::OverwriteJudging::UnlessProvenClear),
              run_judging(g, seed, options, detail::OverwriteJudging::EveryWrite));

    // Altered programs are no longer the pass's model: packet words grown by a few words reach
    // slices placed after the program area (up to 2.5 KiB more), which a clear layout keeps clear
    // of only as built.
    const auto extra = static_cast<std::size_t>(1 + seed % 640);
    options.alter_program = [extra](TransferRef, rt::HostProgramRole,
                                    vorelk_exchange::TileToHostProgram& program) {
      program.packet_words.resize(program.packet_words.size() + extra, 0xA1A1A1A1);
    };
    const RunOutcome altered =
        run_judging(g, seed, options, detail::OverwriteJudging::UnlessProvenClear);
    EXPECT_EQ(altered, run_judging(g, seed, options, detail::OverwriteJudging::EveryWrite));
    if (hazards->hazards.empty()) {
      altered_overwrites +=
          std::any_of(altered.damage.begin(), altered.damage.end(),
                      [](const Damage& d) { return d.kind == Damage::Kind::PlaceOverwritten; })
              ? 1
              : 0;
    }
  }
  // The comparison covers runs of both kinds, and altered runs of clear layouts that overwrite.
  EXPECT_GT(clean, 60);
  EXPECT_GT(altered_overwrites, 10);
}

// The packets of a tile-to-host program: the index of each header send (a pair from the packet
// words) that the next instruction's data send follows.
std::vector<std::size_t> packet_sends(const vorelk_exchange::TileToHostProgram& program) {
  namespace ex = vorelk_exchange;
  const auto in_packet_words = [&](const ex::SendInstruction& send) {
    const std::uint64_t address = std::uint64_t{send.base_word} * 4;
    return address >= rt::HOST_PACKET_ADDRESS &&
           address < rt::HOST_PACKET_ADDRESS + 4 * program.packet_words.size();
  };
  std::vector<std::size_t> packets;
  for (std::size_t i = 0; i + 1 < program.instructions.size(); ++i) {
    const auto header = ex::decode_instruction(program.instructions[i]);
    const auto data = ex::decode_instruction(program.instructions[i + 1]);
    const auto* h = std::get_if<ex::SendInstruction>(&header);
    const auto* d = std::get_if<ex::SendInstruction>(&data);
    if (h != nullptr && d != nullptr && h->count_minus_one == 1 && in_packet_words(*h) &&
        !in_packet_words(*d)) {
      packets.push_back(i);
    }
  }
  return packets;
}

// Ways a program's packet data can miss laying its slice down whole, or only seem to.
enum class PacketChange : std::uint8_t {
  None,
  DataFromTheNextWord,  // the data send reads one word further on in tile memory
  MovedOnInHost,        // the header's host offset one unit on
  MovedBackInHost,      // one unit back
  SentTwice,            // header and data sent again straight after
  LeftOut,              // header and data not sent, and the packet words' pair dropped
  SwappedWithTheNext,   // the next packet goes first
  PacketWordsGrown,     // packet words grown onto the tile bytes past the program area
  // After the last packet, the first packet's data again one unit back, or the last one's one
  // unit on: over the slice's start from below it, or over its end from inside, after the slice
  // was laid down.
  ExtraPacketFromBelow,
  ExtraPacketPastTheEnd,
  // Split mode: the coordinator sends the source's packets from its own tile, the source none.
  SentByTheCoordinator,
};

// Alters packet `pick` (modulo the packets there are) of every output program as `change` says.
void change_packet(vorelk_exchange::TileToHostProgram& p, PacketChange change, std::size_t pick) {
  namespace ex = vorelk_exchange;
  const std::vector<std::size_t> packets = packet_sends(p);
  if (packets.empty()) {
    return;
  }
  const std::size_t k = pick % packets.size();
  const std::size_t at = packets[k];
  auto& send = p.instructions;
  const auto header = std::get<ex::SendInstruction>(ex::decode_instruction(send[at]));
  const std::size_t pair = (header.base_word * 4 - rt::HOST_PACKET_ADDRESS) / 4;
  switch (change) {
    case PacketChange::None:
      return;
    case PacketChange::DataFromTheNextWord: {
      auto data = std::get<ex::SendInstruction>(ex::decode_instruction(send[at + 1]));
      if (auto word = ex::encode_send(data.count_minus_one, data.direction, data.base_word + 1)) {
        send[at + 1] = *word;
      }
      return;
    }
    case PacketChange::MovedOnInHost:
      p.packet_words[pair + 1] += 1 << 4;
      return;
    case PacketChange::MovedBackInHost:
      p.packet_words[pair + 1] -= 1 << 4;
      return;
    case PacketChange::SentTwice:
      send.insert(send.begin() + static_cast<std::ptrdiff_t>(at + 2), {send[at], send[at + 1]});
      return;
    case PacketChange::LeftOut:
      send.erase(send.begin() + static_cast<std::ptrdiff_t>(at),
                 send.begin() + static_cast<std::ptrdiff_t>(at + 2));
      return;
    case PacketChange::SwappedWithTheNext:
      if (k + 1 < packets.size() && packets[k + 1] == at + 2) {
        std::swap(send[at], send[at + 2]);
        std::swap(send[at + 1], send[at + 3]);
      }
      return;
    case PacketChange::PacketWordsGrown:
      p.packet_words.resize(p.packet_words.size() + 1 + pick % 640, 0xA1A1A1A1);
      return;
    case PacketChange::ExtraPacketFromBelow:
    case PacketChange::ExtraPacketPastTheEnd: {
      const bool below = change == PacketChange::ExtraPacketFromBelow;
      const std::size_t first = below ? packets.front() : packets.back();
      const auto first_header = std::get<ex::SendInstruction>(ex::decode_instruction(send[first]));
      const std::size_t first_pair = (first_header.base_word * 4 - rt::HOST_PACKET_ADDRESS) / 4;
      const auto extra_pair = static_cast<std::uint32_t>(p.packet_words.size());
      p.packet_words.push_back(p.packet_words[first_pair]);
      p.packet_words.push_back(below ? p.packet_words[first_pair + 1] - (1 << 4)
                                     : p.packet_words[first_pair + 1] + (1 << 4));
      const std::uint32_t data = send[first + 1];
      send.insert(send.begin() + static_cast<std::ptrdiff_t>(packets.back() + 2),
                  {*ex::encode_send(1, 3, rt::HOST_PACKET_ADDRESS / 4 + extra_pair), data});
      return;
    }
    case PacketChange::SentByTheCoordinator:
      return;  // by role, in the test
  }
}

// An output slice counted intact because its own packet data laid it down whole reports what
// comparing its every byte reports: over crowded random graphs, both modes and fills, with the
// layout's own programs and with programs whose packets read other tile bytes, land elsewhere in
// host memory, come twice, come not at all or out of order, or whose packet words overwrite the
// slices' tile bytes first.
TEST(LayoutHazardProperties, SlicesLaidDownWholeReportAsSlicesComparedByteByByte) {
  std::mt19937_64 seeds(0x1A1D0057);
  CrowdedGraphs maker(seeds());
  constexpr std::array CHANGES = {PacketChange::None,
                                  PacketChange::DataFromTheNextWord,
                                  PacketChange::MovedOnInHost,
                                  PacketChange::MovedBackInHost,
                                  PacketChange::SentTwice,
                                  PacketChange::LeftOut,
                                  PacketChange::SwappedWithTheNext,
                                  PacketChange::PacketWordsGrown,
                                  PacketChange::ExtraPacketFromBelow,
                                  PacketChange::ExtraPacketPastTheEnd,
                                  PacketChange::SentByTheCoordinator};
  std::array<int, CHANGES.size()> damaged{};
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t seed = seeds();
    const rt::ExecutableGraph g = maker.make();
    const auto layout = rt::build_host_layout(g);
    if (!layout) {
      continue;
    }
    RunOptions options = options_for(i, maker);
    for (std::size_t c = 0; c < CHANGES.size(); ++c) {
      SCOPED_TRACE("graph " + std::to_string(i) + ", change " + std::to_string(c));
      const PacketChange change = CHANGES[c];
      if (change == PacketChange::SentByTheCoordinator) {
        options.alter_program = [&layout](TransferRef ref, rt::HostProgramRole role,
                                          vorelk_exchange::TileToHostProgram& program) {
          if (ref.phase == Phase::Output && role == rt::HostProgramRole::Coordinator) {
            program = *rt::assemble_host_program(
                layout->outputs[ref.index], rt::HostProgramRole::Source, rt::HOST_PACKET_ADDRESS,
                rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS);
          } else if (ref.phase == Phase::Output && role == rt::HostProgramRole::Source) {
            program = {};
          }
        };
      } else if (change != PacketChange::None) {
        options.alter_program = [change, seed](TransferRef ref, rt::HostProgramRole,
                                               vorelk_exchange::TileToHostProgram& program) {
          if (ref.phase == Phase::Output) {
            change_packet(program, change, static_cast<std::size_t>(seed >> 8) + ref.index);
          }
        };
      }
      using detail::OutputPath;
      using detail::OverwriteJudging;
      const RunOutcome plain =
          run_forms(g, seed, options, OverwriteJudging::EveryWrite, OutputPath::Plain);
      EXPECT_EQ(run_forms(g, seed, options, OverwriteJudging::EveryWrite, OutputPath::Fast), plain);
      EXPECT_EQ(run_forms(g, seed, options, OverwriteJudging::UnlessProvenClear, OutputPath::Fast),
                plain);
      damaged[c] += std::any_of(plain.damage.begin(), plain.damage.end(), [](const Damage& d) {
        return d.kind == Damage::Kind::BytesDiffer && d.place.kind == Place::Kind::OutputSlice;
      });
    }
    if (HasFailure()) {
      return;
    }
  }
  // Every change but sending a packet twice (and none) leaves output bytes that differ, in runs
  // enough to matter (the coordinator's only in split mode, a third of the runs).
  for (std::size_t c = 0; c < CHANGES.size(); ++c) {
    if (CHANGES[c] != PacketChange::None && CHANGES[c] != PacketChange::SentTwice) {
      EXPECT_GT(damaged[c], 10) << "change " << c;
    }
  }
}

// A layout clear in complete mode is not clear in split mode when the coordinator tile holds a
// slice just past its own short program: the coordinator program of a long transfer from another
// tile, run there first, reaches it. The run proves each mode clear or not in that mode.
TEST(LayoutHazardProperties, ARunIsProvenClearInItsOwnMode) {
  using test_support::binding;
  using test_support::region;
  const rt::ExecutableGraph g =
      test_support::graph({}, {binding("long", {region(1, 0x60000, 0, 8192)}),
                               binding("short", {region(0, 0x50200, 0, 16)})});
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "complete");
    Staged s = stage(g, 3);
    RunOptions options;
    options.split = split;
    options.coordinator_tile = 0;
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    const auto overwritten =
        std::count_if(report->damage.begin(), report->damage.end(), [](const Damage& d) {
          return d.kind == Damage::Kind::PlaceOverwritten &&
                 d.place.kind == Place::Kind::OutputSlice;
        });
    EXPECT_EQ(overwritten, split ? 1 : 0)
        << ::testing::PrintToString(test_support::damage_lines(*report));
  }
}

// A layout that the hazard pass cannot read against its graph proves nothing: with the second
// input's transfer grown past its place onto the first, below it, the pass fails while the run
// goes on, and the run still judges its writes and finds the place it overwrites.
TEST(LayoutHazardProperties, ALayoutThePassRefusesIsJudgedWriteByWrite) {
  Staged s = stage(
      test_support::graph({test_support::binding("in", {test_support::region(1, 0x50440, 0, 64),
                                                        test_support::region(1, 0x50400, 64, 64)})},
                          {}),
      7);
  ASSERT_EQ(s.layout.inputs.size(), 3U);
  s.layout.inputs[2].bytes = 128;
  ASSERT_FALSE(
      rt::find_layout_hazards(s.graph, s.layout, rt::FIXED_HOST_TILE_ADDRESSES, {}).has_value());
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, RunOptions{});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(std::any_of(report->damage.begin(), report->damage.end(), [](const Damage& d) {
    return d.kind == Damage::Kind::PlaceOverwritten;
  }));
}

}  // namespace
}  // namespace vorelk_device
