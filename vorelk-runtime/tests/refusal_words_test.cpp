/*
 * Draws random transfers in both directions, asks the planner whether it refuses each one, and for
 * a refused transfer compares the diagnosis with the planner's own rule and packet. A table maps
 * each rule to the field and sentence fragment the diagnosis must give. The refusal supplies the
 * key to that table, so the planner decides what is expected and the diagnosis must agree with it
 * independently. A tally of the rules met shows at the end that the draws were varied enough.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "diagnosis/refusal_reasons.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_runtime::detail {
namespace {

namespace ex = vorelk_exchange;
using enum ex::PlanRule;
using enum RegionSliceField;

// What the diagnosis says of each rule: the field it blames and words only that rule's
// sentence has.
struct Wording {
  RegionSliceField field;
  // A fragment to be found anywhere in the sentence, so the numbers around it may vary. The field
  // alone cannot tell rules apart: two of them blame Tile.
  std::string words;
};

const std::map<ex::PlanRule, Wording>& wordings() {
  static const std::map<ex::PlanRule, Wording> table = {
      {NoBytes, {Size, "has no bytes"}},
      {BytesOffWordGrid, {Size, ", not a multiple of 4"}},
      {TileAddressOffGrid, {TileAddress, "starts at tile address"}},
      {HostOffsetOffWordGrid, {FileOffset, "lies at host offset"}},
      {TileAboveHostHeader, {Tile, ", above 4095, the highest tile"}},
      {TileAboveHostReadHeader, {Tile, ", above 2047, the highest tile a host-to-tile header"}},
      {FirstPacketOutsideWindow, {TileAddress, ", outside the window"}},
      {PacketOffWindowGrid, {FileOffset, "crosses a host page"}},
      {PacketPastWindow, {Size, "runs past the host-read window"}},
      {ShortBeyondReach, {FileOffset, "needs a Short packet"}},
      {TileEndPast32Bits, {TileAddress, "ends at tile address"}},
      {HostEndPast32Bits, {FileOffset, "ends at host offset"}},
  };
  return table;
}

// Needs at least one edge, since the index runs up to size - 1. Sums and differences wrap modulo
// 2^32, so 0 is also a boundary with the largest values.
std::uint32_t near(std::mt19937_64& rng, std::initializer_list<std::uint32_t> edges,
                   std::uint32_t spread) {
  const auto pick = [&rng](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  const std::uint32_t edge = edges.begin()[pick(0, static_cast<std::uint32_t>(edges.size() - 1))];
  const std::uint32_t delta = pick(0, spread);
  const std::uint32_t value = pick(0, 1) == 0 ? edge + delta : edge - delta;
  // Seven draws in eight are rounded down to a multiple of 4, so that alignment rules do not hide
  // the others; the eighth keeps its low bits.
  return pick(0, 7) == 0 ? value : value & ~3u;
}

// Over transfers at and around every planning rule's boundary, the diagnosis of a refused
// transfer words the rule the planner's refusal names, blames its field and names its packet;
// it never falls back to an unexplained refusal.
TEST(RefusalWords, WordTheRuleThePlannerRefusesBy) {
  std::mt19937_64 rng(0x5EA5035);
  const auto pick = [&rng](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  std::map<ex::PlanRule, int> seen;
  for (int i = 0; i < 100000; ++i) {
    const bool to_tile = pick(0, 1) == 0;
    // Below edge 0 the value wraps: 0 - 1, rounded and masked, gives 65532, far above both tile
    // limits.
    const auto tile = static_cast<std::uint16_t>(near(rng, {0, 2047, 4095}, 2) & 0xFFFF);
    const std::uint32_t tile_address =
        near(rng, {0, 0x50000, 0x53FE0, 0x54000, 0xFFFFFF00}, 0x200) & (pick(0, 1) ? ~31u : ~0u);
    const std::uint32_t host_offset =
        near(rng, {0, 4096, 0x20000000, 0xFFFFF000}, 0x1000) & (pick(0, 1) ? ~63u : ~0u);
    // A third of the sizes are 0 to 80, which reaches empty transfers and sizes off the word grid.
    const std::uint32_t bytes = pick(0, 2) == 0 ? pick(0, 80) : near(rng, {4096, 0x4000}, 0x1000);
    SCOPED_TRACE(::testing::Message() << to_tile << " " << tile << " " << tile_address << " "
                                      << host_offset << " " << bytes);
    const auto refusal = to_tile ? ex::host_to_tile_refusal(tile, tile_address, host_offset, bytes)
                                 : ex::tile_to_host_refusal(tile, tile_address, host_offset, bytes);
    if (!refusal) {
      continue;
    }
    ++seen[refusal->rule];
    const SliceReason reason = to_tile
                                   ? why_to_tile_refused(tile, tile_address, host_offset, bytes)
                                   : why_to_host_refused(tile, tile_address, host_offset, bytes);
    // A rule missing from the table makes at() throw. Every rule counted is therefore a key of the
    // table, and equal sizes after the loop mean that each entry was met.
    const Wording& wording = wordings().at(refusal->rule);
    EXPECT_EQ(reason.field, wording.field);
    EXPECT_NE(reason.words.find(wording.words), std::string::npos) << reason.words;
    EXPECT_EQ(reason.packet, refusal->packet);
  }
  // The transfers reach every rule.
  EXPECT_EQ(seen.size(), wordings().size());
}

}  // namespace
}  // namespace vorelk_runtime::detail
