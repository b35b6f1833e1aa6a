#include "direction_counts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime::detail {
namespace {

using test_support::binding;
using test_support::region;
using vorelk_package::Binding;

constexpr std::uint64_t PAGE = 4096;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t pick(std::mt19937_64& rng, std::uint64_t low, std::uint64_t high) {
  return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
}

// The pages a stretch touches, beyond its first.
std::uint64_t crossings_of(std::uint64_t host, std::uint64_t size) {
  return (host + size - 1) / PAGE - host / PAGE;
}

TEST(PageCrossings, AgreesWithCountingStretchByStretch) {
  std::mt19937_64 rng(0x63726F7373ull);
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const std::uint64_t first =
        pick(rng, 0, 1) == 0 ? pick(rng, 0, 3 * PAGE) : pick(rng, 0, 1ull << 33);
    const std::uint64_t size = 64 * pick(rng, 1, 64);
    const std::uint64_t count = pick(rng, 0, 3000);
    std::uint64_t expected = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      expected += crossings_of(first + i * size, size);
    }
    ASSERT_EQ(page_crossings(first, size, count), expected)
        << "first " << first << ", size " << size << ", count " << count;
  }
}

// Whether the binding is a regular binding of short inputs, said plainly: slice i at
// first + i * size, every size the first's, a whole number of 64-byte units up to 1024, the
// first offset on the 64-byte grid, and an end within 64 bits.
bool plainly_regular(const Binding& b) {
  if (b.slices.empty()) {
    return false;
  }
  const std::uint64_t first = b.slices[0].file_offset;
  const std::uint64_t size = b.slices[0].size;
  if (size == 0 || size > 1024 || size % 64 != 0 || first % 64 != 0 ||
      b.slices.size() > (U64_MAX - first) / size) {
    return false;
  }
  for (std::size_t i = 0; i < b.slices.size(); ++i) {
    if (b.slices[i].size != size || b.slices[i].file_offset != first + i * size) {
      return false;
    }
  }
  return true;
}

// Bindings that are regular, or nearly: one slice moved or resized, a size off the grid or
// beyond a Long packet, an empty slice, a first offset off the grid or near the end of 64 bits;
// tiles and tile addresses mostly within what a read header can name.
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
  // Sometimes one slice leaves the window or the tiles a read header can name.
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

TEST(RegularShortInputs, AgreesWithSizingAndCountingSliceBySlice) {
  std::mt19937_64 rng(0x726567756C6172ull);
  int regular = 0;
  int irregular = 0;
  int in_windows = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const Binding b = nearly_regular(rng);
    const std::uint64_t page_base = 64 * pick(rng, 1, 1 << 20);
    const auto result = regular_short_inputs(page_base, b);
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    if (!plainly_regular(b)) {
      ++irregular;
      EXPECT_EQ(result, std::nullopt);
      continue;
    }
    ++regular;
    std::uint64_t slices = 0;
    for (const auto& r : b.slices) {
      slices += 1 + crossings_of(page_base + r.file_offset, r.size);
    }
    bool in_window = true;
    for (const auto& r : b.slices) {
      in_window = in_window && r.tile < 2048 && r.tile_address % 32 == 0 &&
                  r.tile_address >= 0x50000 && r.tile_address + r.size <= 0x54000;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size, binding_size(b).value());
    EXPECT_EQ(result->slices, slices);
    EXPECT_EQ(result->in_window, in_window);
    in_windows += in_window ? 1 : 0;
  }
  EXPECT_GT(regular, 1000);
  EXPECT_GT(irregular, 1000);
  EXPECT_GT(in_windows, 500);
  EXPECT_LT(in_windows, regular - 200);
}

}  // namespace
}  // namespace vorelk_runtime::detail
