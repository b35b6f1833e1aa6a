// The sealed ranges that the end of the output phase meets each slice with, against a look at
// every range as it was added.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "interval_maps.hpp"

namespace vorelk_device::detail {
namespace {

// Over random ranges, nested, touching, repeated and far apart, in any order, and random asks
// (empty ones included), meets() answers as testing every range added does.
TEST(GatheredRanges, MeetsAsEveryRangeAddedSays) {
  std::mt19937_64 rng(0x6A7E5);
  const auto draw = [&](std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(0, high)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t span = 8 + draw(400);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> added;
    GatheredRanges ranges;
    const std::uint64_t count = draw(12);
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t begin = draw(span);
      const std::uint64_t end = begin + 1 + draw(draw(1) == 0 ? 4 : span / 2);
      added.emplace_back(begin, end);
      ranges.add(begin, end);
    }
    ranges.seal();
    for (int ask = 0; ask < 50; ++ask) {
      const std::uint64_t begin = draw(span + 8);
      const std::uint64_t end = begin + draw(draw(1) == 0 ? 2 : span);
      const bool plain = std::any_of(added.begin(), added.end(), [&](const auto& range) {
        return range.first < end && begin < range.second;
      });
      ASSERT_EQ(ranges.meets(begin, end), plain)
          << "round " << round << ", ask [" << begin << ", " << end << ")";
    }
  }
}

}  // namespace
}  // namespace vorelk_device::detail
