// The search for the places a write reaches: the tree, and the tree after the last place met
// alone, against the scan and against the rule itself, on random places with some withdrawn as
// they go, and whole runs whose writes land on many places of a tile reporting alike with each.

#include "place_overlaps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "device_test_support.hpp"
#include "exchange_run.hpp"

namespace vorelk_device::detail {
namespace {

namespace rt = vorelk_runtime;
using test_support::damage_lines;
using test_support::stage;
using test_support::Staged;

std::uint32_t draw(std::mt19937_64& rng, std::uint32_t low, std::uint32_t high) {
  return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
}

// Places on a few tiles that overlap each other at random, nested, equal or apart; some tiles
// have one place, some many, and the places come in no order.
std::vector<SlicePlace> random_places(std::mt19937_64& rng) {
  std::vector<SlicePlace> places;
  const std::uint32_t tiles = draw(rng, 1, 5);
  const std::uint32_t count = draw(rng, 1, 200);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t begin = 4 * draw(rng, 0, 300);
    const std::uint32_t size = draw(rng, 0, 3) == 0 ? 4 * draw(rng, 1, 300) : 4 * draw(rng, 1, 8);
    places.push_back(SlicePlace{.place = Place{Place::Kind::OutputSlice, 0, k},
                                .tile = static_cast<std::uint16_t>(draw(rng, 0, tiles - 1)),
                                .begin = begin,
                                .end = begin + size,
                                .file_offset = 0,
                                .host_offset = std::nullopt});
  }
  return places;
}

// The tree, and the tree after the last place met alone, against the scan and the rule. Half the
// rounds withdraw no place (the search after the last one is taken only then), and half the
// writes land inside a place, in address order on their tile as read answers come, or at the
// place after the one met last, so that the search after the last place is taken and must see
// the places that overlap it.
TEST(PlaceOverlaps, TreeFindsWhatTheScanAndTheRuleFindWhilePlacesAreWithdrawn) {
  std::mt19937_64 rng(41);
  for (int round = 0; round < 300; ++round) {
    const DirectionPlaces places(random_places(rng));
    PlaceOverlaps tree(places, OverlapSearch::Tree);
    PlaceOverlaps after_last(places, OverlapSearch::TreeAfterLast);
    PlaceOverlaps scan(places, OverlapSearch::Scan);
    std::vector<bool> withdrawn(places.all().size());
    const bool withdrawing = round % 2 == 0;
    std::vector<std::size_t> walk(8);  // per tile, the position the walk in address order is at
    for (int query = 0; query < 60; ++query) {
      if (withdrawing && draw(rng, 0, 2) == 0) {
        const auto index = draw(rng, 0, static_cast<std::uint32_t>(places.all().size() - 1));
        withdrawn[index] = true;
        tree.withdraw(index);
        after_last.withdraw(index);
        scan.withdraw(index);
      }
      const auto tile = static_cast<std::uint16_t>(draw(rng, 0, 6));
      std::uint32_t begin = draw(rng, 0, 1300);
      // Empty writes too, and ranges that meet a place exactly at either of its ends.
      std::uint32_t end = begin + (draw(rng, 0, 4) == 0 ? 0 : draw(rng, 1, 400));
      const auto on_tile = places.on_tile(tile);
      if (!on_tile.empty() && draw(rng, 0, 1) == 0) {
        std::size_t& k = walk[tile];
        k = (k + draw(rng, 0, 3) / 2) % on_tile.size();
        const SlicePlace& place = places.all()[on_tile[k]];
        begin = draw(rng, place.begin, place.end - 1);
        end = draw(rng, 0, 5) == 0 ? place.end + 4 : draw(rng, begin + 1, place.end);
      }
      std::vector<std::uint32_t> expected;
      for (const std::uint32_t index : places.on_tile(tile)) {
        const SlicePlace& place = places.all()[index];
        if (!withdrawn[index] && place.begin < end && begin < place.end) {
          expected.push_back(index);
        }
      }
      std::vector<std::uint32_t> by_tree;
      tree.for_each(tile, begin, end, [&](std::uint32_t index) { by_tree.push_back(index); });
      std::vector<std::uint32_t> by_scan;
      scan.for_each(tile, begin, end, [&](std::uint32_t index) { by_scan.push_back(index); });
      std::vector<std::uint32_t> by_after_last;
      after_last.for_each(tile, begin, end,
                          [&](std::uint32_t index) { by_after_last.push_back(index); });
      ASSERT_EQ(by_tree, expected)
          << "round " << round << " tile " << tile << " [" << begin << ", " << end << ")";
      ASSERT_EQ(by_scan, expected) << "round " << round;
      ASSERT_EQ(by_after_last, expected)
          << "round " << round << " tile " << tile << " [" << begin << ", " << end << ")";
    }
  }
}

// Random graphs on two tiles whose slices crowd the start of the exchange window: outputs under
// every program's packet words and under each other, inputs under the command word, the packet
// words and each other. Their runs are full of damage, which the tree and the scan must report
// alike, record for record and in the same order.
rt::ExecutableGraph crowded_graph(std::mt19937_64& rng) {
  auto g = test_support::graph({}, {});
  const std::uint32_t inputs = draw(rng, 0, 3);
  for (std::uint32_t b = 0; b < inputs; ++b) {
    auto binding = test_support::binding("in" + std::to_string(b), {});
    std::uint64_t file_offset = 0;
    for (std::uint32_t k = draw(rng, 1, 6); k != 0; --k) {
      const std::uint64_t size = 4 * draw(rng, 1, 64);
      binding.slices.push_back(test_support::region(
          draw(rng, 0, 1), 0x50000 + 32 * draw(rng, 0, 24), file_offset, size));
      file_offset = (file_offset + size + 31) / 32 * 32;
    }
    g.host_inputs.push_back(std::move(binding));
  }
  const std::uint32_t outputs = draw(rng, inputs == 0 ? 1 : 0, 4);
  for (std::uint32_t b = 0; b < outputs; ++b) {
    auto binding = test_support::binding("out" + std::to_string(b), {});
    std::uint64_t file_offset = 0;
    for (std::uint32_t k = draw(rng, 1, 40); k != 0; --k) {
      const std::uint64_t size = 4 * draw(rng, 1, 80);
      binding.slices.push_back(test_support::region(
          draw(rng, 0, 1), 0x50000 + 4 * draw(rng, 0, 200), file_offset, size));
      file_offset += size;
    }
    g.host_outputs.push_back(std::move(binding));
  }
  return g;
}

TEST(PlaceOverlaps, RunsReportAlikeWithTheTreeAndTheScan) {
  std::mt19937_64 rng(43);
  std::size_t overwritten_outputs = 0;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const rt::ExecutableGraph g = crowded_graph(rng);
    Staged by_tree = stage(g, static_cast<std::uint64_t>(round));
    Staged by_scan = stage(g, static_cast<std::uint64_t>(round));
    Staged by_after_last = stage(g, static_cast<std::uint64_t>(round));
    RunOptions options;
    options.tile_fill = TileFill::pattern();
    options.split = round % 2 == 1;
    const auto tree = run_host_exchange(by_tree.layout, by_tree.graph, by_tree.memory, options,
                                        OverlapSearch::Tree);
    const auto scan = run_host_exchange(by_scan.layout, by_scan.graph, by_scan.memory, options,
                                        OverlapSearch::Scan);
    const auto after_last =
        run_host_exchange(by_after_last.layout, by_after_last.graph, by_after_last.memory, options,
                          OverlapSearch::TreeAfterLast);
    ASSERT_TRUE(tree.has_value()) << tree.error().message();
    ASSERT_TRUE(scan.has_value()) << scan.error().message();
    ASSERT_TRUE(after_last.has_value()) << after_last.error().message();
    ASSERT_EQ(damage_lines(*tree), damage_lines(*scan));
    ASSERT_EQ(damage_lines(*after_last), damage_lines(*scan));
    EXPECT_EQ(after_last->inputs, scan->inputs);
    EXPECT_EQ(tree->damage, scan->damage);
    EXPECT_EQ(tree->inputs, scan->inputs);
    EXPECT_EQ(tree->outputs, scan->outputs);
    for (const Damage& damage : tree->damage) {
      overwritten_outputs += damage.kind == Damage::Kind::PlaceOverwritten &&
                             damage.place.kind == Place::Kind::OutputSlice;
    }
  }
  // The graphs do crowd the packet words: the comparison is over runs that find such damage.
  EXPECT_GT(overwritten_outputs, 100u);
}

}  // namespace
}  // namespace vorelk_device::detail
