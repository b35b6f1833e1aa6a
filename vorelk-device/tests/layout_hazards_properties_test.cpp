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

// Random graphs crowded around what the programs write: slices start at, just before and just
// after the command word, the packet area and one another, on a few tiles or spread over the
// device, some inputs broadcast to several tiles and some outputs sharing file bytes.
class CrowdedGraphs {
 public:
  explicit CrowdedGraphs(std::uint64_t seed) : rng_(seed) {}

  rt::ExecutableGraph make() {
    auto g = test_support::graph({}, {});
    spread_ = draw(0, 3) == 0;
    // A third of the graphs keep clear of the programs and of one another, as a compiler that
    // places around the reserved ranges would.
    clear_ = draw(0, 2) == 0;
    cursors_.clear();
    tiles_.clear();
    const std::uint64_t tile_count = spread_ ? draw(4, 40) : draw(1, 4);
    for (std::uint64_t t = 0; t < tile_count; ++t) {
      tiles_.push_back(static_cast<std::uint32_t>(spread_ ? draw(0, 1471) : t));
    }
    anchors_ = {0x50000, 0x50004, 0x50100, 0x50160, 0x50170, 0x50178, 0x501A0, 0x50400};
    const std::uint64_t inputs = draw(0, 3);
    const std::uint64_t outputs = draw(inputs == 0 ? 1 : 0, 3);
    for (std::uint64_t i = 0; i < inputs; ++i) {
      g.host_inputs.push_back(make_binding("in" + std::to_string(i), true));
    }
    for (std::uint64_t i = 0; i < outputs; ++i) {
      g.host_outputs.push_back(make_binding("out" + std::to_string(i), false));
    }
    return g;
  }

  std::uint16_t coordinator() {
    return static_cast<std::uint16_t>(draw(0, 2) == 0 ? draw(0, 1471) : pick(tiles_));
  }

 private:
  std::uint64_t draw(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }
  template <class T>
  T pick(const std::vector<T>& from) {
    return from[draw(0, from.size() - 1)];
  }

  vorelk_package::Binding make_binding(std::string name, bool input) {
    vorelk_package::Binding b = test_support::binding(std::move(name), {});
    const std::uint64_t count = draw(1, 5);
    // Input slices stay on the 32-byte grid of the window and of host memory; outputs on words.
    const std::uint64_t unit = input ? 32 : 4;
    std::uint64_t file_cursor = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint32_t tile = draw(0, 5) == 0 ? 0 : pick(tiles_);
      const std::uint64_t size = draw(0, 3) == 0 ? 4 * draw(1, 16) : 4 * draw(1, 640);
      if (clear_) {
        // Inputs above the program area in the window, outputs outside it; a broadcast input
        // shares file bytes harmlessly.
        auto& cursor = cursors_[{tile, input}];
        if (cursor == 0) {
          cursor = input ? 0x50800 : 0x60000;
        }
        const bool broadcast = input && !b.slices.empty() && draw(0, 3) == 0;
        std::uint64_t file_offset = file_cursor;
        if (broadcast) {
          file_offset = b.slices.back().file_offset;
        } else {
          file_offset += unit * draw(0, 2);
          file_cursor = (file_offset + size + unit - 1) / unit * unit;
        }
        if (cursor + size > (input ? 0x54000u : 0x100000u)) {
          continue;
        }
        b.slices.push_back(test_support::region(tile, cursor, file_offset, size));
        cursor = static_cast<std::uint32_t>((cursor + size + 31) / 32 * 32);
        continue;
      }
      const std::int64_t nudge =
          static_cast<std::int64_t>(unit) * (static_cast<std::int64_t>(draw(0, 8)) - 4);
      std::int64_t address = static_cast<std::int64_t>(pick(anchors_)) + nudge;
      address = std::max<std::int64_t>(address, input ? 0x50000 : 0x4F000);
      address = address / static_cast<std::int64_t>(unit) * static_cast<std::int64_t>(unit);
      std::uint64_t file_offset = file_cursor;
      if (!b.slices.empty() && draw(0, 4) == 0) {
        // Shares file bytes with a slice before it: a broadcast input, or outputs that write the
        // same host bytes.
        const auto& earlier = b.slices[draw(0, b.slices.size() - 1)];
        file_offset = earlier.file_offset + unit * draw(0, earlier.size / unit);
      } else {
        file_offset += unit * draw(0, 2);
        file_cursor = (file_offset + size + unit - 1) / unit * unit;
      }
      b.slices.push_back(
          test_support::region(tile, static_cast<std::uint32_t>(address), file_offset, size));
      anchors_.push_back(static_cast<std::uint32_t>(address));
      anchors_.push_back(static_cast<std::uint32_t>(address + static_cast<std::int64_t>(size)));
    }
    std::shuffle(b.slices.begin(), b.slices.end(), rng_);
    return b;
  }

  std::mt19937_64 rng_;
  bool spread_ = false;
  bool clear_ = false;
  std::map<std::pair<std::uint32_t, bool>, std::uint32_t> cursors_;  // by tile and direction
  std::vector<std::uint32_t> tiles_;
  std::vector<std::uint32_t> anchors_;
};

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

RunOutcome run_judging(const rt::ExecutableGraph& g, std::uint64_t seed, const RunOptions& options,
                       detail::OverwriteJudging judging) {
  Staged s = stage(g, seed);
  // The fast forms together (overwrites judged unless proven clear, input slices compared where
  // written), or the plain forms together.
  const auto comparison = judging == detail::OverwriteJudging::UnlessProvenClear
                              ? detail::InputComparison::WhereWritten
                              : detail::InputComparison::AtPhaseEnd;
  const auto report = detail::run_host_exchange(s.layout, s.graph, s.memory, options,
                                                detail::OverlapSearch::Tree, judging, comparison);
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
    RunOptions options;
    options.tile_fill = i % 2 == 0 ? TileFill::zero() : TileFill::pattern();
    options.split = i % 3 == 0;
    options.coordinator_tile = maker.coordinator();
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
