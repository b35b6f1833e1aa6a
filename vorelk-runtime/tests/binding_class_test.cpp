#include "layout/binding_class.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime::detail {
namespace {

using test_support::binding;
using test_support::region;
using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t PAGE = 4096;
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t pick(std::mt19937_64& rng, std::uint64_t low, std::uint64_t high) {
  return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
}

// The pages a stretch touches.
std::uint64_t pages_of(std::uint64_t host, std::uint64_t size) {
  return (host + size - 1) / PAGE - host / PAGE + 1;
}

TEST(PiecesOfRun, AgreesWithCountingStretchByStretch) {
  std::mt19937_64 rng(0x63726F7373ull);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const std::uint64_t first =
        pick(rng, 0, 1) == 0 ? pick(rng, 0, 3 * PAGE) : pick(rng, 0, 1ull << 33);
    const std::uint64_t size = 64 * pick(rng, 1, 64);
    const std::uint64_t count = pick(rng, 0, 3000);
    std::uint64_t expected = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      expected += pages_of(first + i * size, size);
    }
    ASSERT_EQ(pieces_of_run(first, size, count), expected)
        << "first " << first << ", size " << size << ", count " << count;
  }
}

// Bindings that are regular bindings of short inputs, or nearly: one slice moved or resized, a
// size off the grid or beyond a Long packet, an empty slice, a first offset off the grid or near
// the end of 64 bits; tiles and tile addresses mostly within what a read header can name, some
// slices out of the window or on a tile beyond it.
Binding nearly_regular(std::mt19937_64& rng) {
  const std::uint64_t count = pick(rng, 0, 4) == 0 ? pick(rng, 0, 2) : pick(rng, 1, 400);
  std::uint64_t size = 64 * pick(rng, 1, 16);
  std::uint64_t first = 64 * pick(rng, 0, 5000);
  switch (pick(rng, 0, 9)) {
    case 0:
      size = pick(rng, 0, 1100);
      break;
    case 1:
      first += 4 * pick(rng, 1, 15);
      break;
    case 2:
      first = U64_MAX - 64 * pick(rng, 0, count + 2) * (size / 64) - 63;
      first -= first % 64;
      break;
    default:
      break;
  }
  Binding b = binding({});
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto tile_address = static_cast<std::uint32_t>(0x50000 + 32 * pick(rng, 0, 480));
    b.slices.push_back(
        region(static_cast<std::uint32_t>(i % 2048), tile_address, first + i * size, size));
  }
  if (count != 0 && pick(rng, 0, 3) == 0) {
    auto& odd = b.slices[pick(rng, 0, count - 1)];
    switch (pick(rng, 0, 3)) {
      case 0:
        odd.tile = static_cast<std::uint32_t>(pick(rng, 2048, 70000));
        break;
      case 1:
        odd.tile_address += static_cast<std::uint32_t>(4 * pick(rng, 1, 7));
        break;
      case 2:
        odd.tile_address = static_cast<std::uint32_t>(0x54000 - size + 32 * pick(rng, 0, 2));
        break;
      default:
        odd.tile_address = static_cast<std::uint32_t>(0x50000 - 32 * pick(rng, 0, 2));
        break;
    }
  }
  if (count != 0 && pick(rng, 0, 2) == 0) {
    auto& odd = b.slices[pick(rng, 0, count - 1)];
    switch (pick(rng, 0, 2)) {
      case 0:
        odd.file_offset += 64;
        break;
      case 1:
        odd.size += pick(rng, 0, 1) == 0 ? 64 : U64_MAX;  // one unit more, or one byte less
        break;
      default:
        odd.size = 0;
        break;
    }
  }
  return b;
}

// Bindings of a few slices of any size, tile and alignment: inputs at tile addresses around the
// host-read window, outputs within a send's reach or not.
Binding random_slices(std::mt19937_64& rng, LayoutDirection direction) {
  const bool inputs = direction == LayoutDirection::Inputs;
  Binding b = binding({});
  const std::uint64_t count = pick(rng, 0, 6);
  for (std::uint64_t i = 0; i < count; ++i) {
    const bool odd = pick(rng, 0, 5) == 0;
    const std::uint64_t tile_address =
        inputs ? 0x50000 - 0x100 + 32 * pick(rng, 0, 520) : 4 * pick(rng, 0, 0x40000);
    b.slices.push_back(
        region(static_cast<std::uint32_t>(odd ? pick(rng, 2040, 70000) : pick(rng, 0, 2047)),
               static_cast<std::uint32_t>(tile_address + (odd ? 2 : 0)),
               32 * pick(rng, 0, 40000) + (odd ? 4 * pick(rng, 0, 7) : 0),
               odd ? pick(rng, 0, 20000) : 4 * pick(rng, 1, inputs ? 1500 : 20000)));
  }
  return b;
}

// What the class of a binding at `page_base` must be, worked out with the plain operations:
// sizing, cutting each region slice into host slices, and planning it.
struct PlainClass {
  std::uint64_t slices = 0;
  std::uint64_t transfers = 0;
  bool plannable = true;
  bool one_packet_per_piece = true;
};

PlainClass plain_class(LayoutDirection direction, std::uint64_t page_base, const Binding& b) {
  PlainClass result;
  for (const RegionSlice& r : b.slices) {
    if (r.tile > 0xFFFF) {
      result.plannable = false;
      continue;
    }
    const auto tile = static_cast<std::uint16_t>(r.tile);
    const auto host = static_cast<std::uint32_t>(page_base + r.file_offset);
    const auto bytes = static_cast<std::uint32_t>(r.size);
    const auto plan = direction == LayoutDirection::Inputs
                          ? vorelk_exchange::plan_host_to_tile(tile, r.tile_address, host, bytes)
                          : vorelk_exchange::plan_tile_to_host(tile, r.tile_address, host, bytes);
    if (!plan) {
      result.plannable = false;
      continue;
    }
    std::vector<HostSlice> slices;
    EXPECT_TRUE(append_host_slices(slices, host, 0, r.size, PAGE).has_value());
    result.slices += slices.size();
    result.transfers += direction == LayoutDirection::Inputs ? plan->size() : 1;
    result.one_packet_per_piece = result.one_packet_per_piece && plan->size() == slices.size();
  }
  return result;
}

// The classification of a binding agrees with sizing it, cutting its region slices into host
// slices and planning them one by one: its size and sizing error, whether it plans, and, when it
// does, its exact counts and the kernel that lays it out.
TEST(ClassifyBinding, AgreesWithSizingCuttingAndPlanningSliceBySlice) {
  std::mt19937_64 rng(0x726567756C6172ull);
  int short_inputs = 0;
  int general_inputs = 0;
  int outputs = 0;
  int unplannable = 0;
  for (int iteration = 0; iteration < 6000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const LayoutDirection direction =
        iteration % 3 == 2 ? LayoutDirection::Outputs : LayoutDirection::Inputs;
    const Binding b = iteration % 3 == 0 ? nearly_regular(rng) : random_slices(rng, direction);
    const std::uint64_t page_base = 64 * pick(rng, 1, 1 << 20);
    const auto result = classify_binding(direction, page_base, b);
    const auto size = binding_size(b);
    ASSERT_EQ(result.has_value(), size.has_value());
    if (!size) {
      EXPECT_EQ(result.error(), size.error());
      continue;
    }
    EXPECT_EQ(result->size, *size);
    if (*size > U32_MAX - page_base) {
      EXPECT_FALSE(result->plannable);  // the sizing walk refuses it
      continue;
    }
    const PlainClass plain = plain_class(direction, page_base, b);
    ASSERT_EQ(result->plannable, plain.plannable);
    if (!plain.plannable) {
      ++unplannable;
      continue;
    }
    EXPECT_EQ(result->counts, (LayoutCounts{plain.slices, plain.transfers}));
    const BindingKind kind = direction == LayoutDirection::Outputs ? BindingKind::Outputs
                             : plain.one_packet_per_piece          ? BindingKind::ShortInputs
                                                                   : BindingKind::GeneralInputs;
    EXPECT_EQ(result->kind, kind);
    short_inputs += kind == BindingKind::ShortInputs ? 1 : 0;
    general_inputs += kind == BindingKind::GeneralInputs ? 1 : 0;
    outputs += kind == BindingKind::Outputs ? 1 : 0;
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_GT(short_inputs, 500);
  EXPECT_GT(general_inputs, 500);
  EXPECT_GT(outputs, 500);
  EXPECT_GT(unplannable, 500);
}

}  // namespace
}  // namespace vorelk_runtime::detail
