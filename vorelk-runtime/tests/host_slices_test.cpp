/*
 * Checks the arithmetic that places bindings in host memory and cuts stretches of bytes at page
 * boundaries, above all near 2^32 and 2^64. Four tests walk tables of cases and set a trace naming
 * the row, so a failure points to its case; the last one draws random stretches and checks the
 * properties of the cut. Where a call can fail, the tables compare the exact error text, so
 * rewording an error breaks these tests.
 */
#include "vorelk/runtime/host_slices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorelk/exchange.hpp"

namespace vorelk_runtime {
namespace {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr const char* NARROWING = "out of range integral type conversion attempted";

// Name, dtype and shape are fixed, since the expected numbers below follow from file offsets and
// sizes alone.
Binding binding_of(std::vector<RegionSlice> slices) {
  return Binding{.name = "b", .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

RegionSlice slice_at(std::uint64_t file_offset, std::uint64_t size) {
  return RegionSlice{.tile = 0, .tile_address = 0x50000, .file_offset = file_offset, .size = size};
}

// Turns a value or an error into one string, so a single `expected` column can hold either: a size
// of 110 reads "110", a refusal reads "error: " and its message.
template <class T>
std::string outcome(const std::expected<T, RuntimeError>& result) {
  return result ? std::to_string(*result) : "error: " + result.error().message();
}

TEST(BindingSize, IsTheLargestSliceEnd) {
  struct Case {
    const char* name;
    std::vector<RegionSlice> slices;
    std::string expected;
  };
  // The size is the highest file offset + size, not the sum of the sizes: slices ending at 110 and
  // 50 give 110, whatever their order. The largest end that fits is U64_MAX; one more is 2^64,
  // which must be refused because a wrap to 0 would look like a binding without slices.
  const Case cases[] = {
      {"one slice", {slice_at(0, 4096)}, "4096"},
      {"gap and unsorted", {slice_at(100, 10), slice_at(0, 50)}, "110"},
      {"overlap does not add up", {slice_at(0, 100), slice_at(50, 20)}, "100"},
      {"no slices", {}, "0"},
      {"end exactly 2^64 - 1", {slice_at(U64_MAX - 1, 1)}, std::to_string(U64_MAX)},
      {"end exactly 2^64", {slice_at(U64_MAX, 1)}, "error: binding size overflow"},
      {"overflow after a good slice",
       {slice_at(0, 8), slice_at(1, U64_MAX)},
       "error: binding size overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(binding_size(binding_of(c.slices))), c.expected);
  }
}

TEST(AlignUp, RoundsUpToThePowerOfTwo) {
  struct Case {
    std::uint32_t value;
    std::uint32_t alignment;
    std::uint32_t expected;
  };
  // A value already on a multiple stays put and one past it goes to the next: 4160 is 4096 + 64,
  // so it becomes 8192.
  const Case cases[] = {
      {64, 64, 64},
      {65, 64, 128},
      {0, 4096, 0},
      {4160, 4096, 8192},
      {4096, 4096, 4096},
      {1, 1, 1},
      // The top of the domain: value + alignment = 2^32 - 1.
      {0xFFFFFFBF, 64, 0xFFFFFFC0},
      {0xFFFFEFFF, 4096, 0xFFFFF000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " to " + std::to_string(c.alignment));
    EXPECT_EQ(align_up(c.value, c.alignment), c.expected);
  }
}

TEST(HostBindingsEnd, LaysBindingsOutAtAlignedBases) {
  const Binding empty = binding_of({});
  struct Case {
    const char* name;
    std::vector<Binding> bindings;
    std::uint32_t start;
    std::string expected;
  };
  // Each binding starts at the next multiple of 64 and the cursor then stands at its unrounded
  // end: from 64, 100 bytes end at 164, the next base is 192 and the end 292. Rounding belongs to
  // a binding, so a list with none returns 65 untouched. In the last row the first binding ends at
  // 64 + 0xFFFFFFFF, past 32 bits, and its error is returned although the second binding would
  // overflow too.
  const Case cases[] = {
      {"one page-sized binding", {binding_of({slice_at(0, 4096)})}, 64, "4160"},
      {"two 100-byte bindings at 64 and 192",
       {binding_of({slice_at(0, 100)}), binding_of({slice_at(0, 100)})},
       64,
       "292"},
      {"no bindings keeps an unaligned start", {}, 65, "65"},
      {"empty list", {}, 64, "64"},
      {"binding without slices moves to the next multiple of 64", {empty}, 65, "128"},
      {"end exactly 2^32 - 1", {binding_of({slice_at(0, 0x3F)})}, 0xFFFFFFC0, "4294967295"},
      {"end 2^32",
       {binding_of({slice_at(0, 0x40)})},
       0xFFFFFFC0,
       std::string("error: ") + NARROWING},
      // The base of a cursor within 64 bytes of 2^32 is 2^32 itself: refused, never wrapped to 0.
      {"base rounds to 2^32", {empty}, 0xFFFFFFF0, std::string("error: ") + NARROWING},
      {"end beyond 64 bits",
       {binding_of({slice_at(0, U64_MAX)})},
       64,
       std::string("error: ") + NARROWING},
      {"size overflow comes from the binding",
       {binding_of({slice_at(U64_MAX, 1)})},
       64,
       "error: binding size overflow"},
      {"first failure wins",
       {binding_of({slice_at(0, 0xFFFFFFFF)}), binding_of({slice_at(U64_MAX, 1)})},
       64,
       std::string("error: ") + NARROWING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(host_bindings_end(c.bindings, c.start)), c.expected);
  }
}

TEST(AppendHostSlices, CutsAStretchIntoOneSlicePerPage) {
  struct Case {
    const char* name;
    std::uint32_t host_offset;
    std::uint64_t file_offset;
    std::uint64_t size;
    std::uint32_t page_bytes;
    std::vector<HostSlice> expected;  // {page, page_offset, file_offset, size}
    const char* error;                // nullptr when the call succeeds
  };
  // Page and page offset are the host offset divided by page_bytes and its remainder, and the file
  // offset moves on by the bytes already cut. With 64-byte pages, host offset 100 is page 1 at 36,
  // so 28 bytes fit there, then 64, then the last 8 of the 100.
  const Case cases[] = {
      {"one binding over two pages",
       64,
       0,
       4096,
       4096,
       {{0, 64, 0, 4032}, {1, 0, 4032, 64}},
       nullptr},
      {"two whole pages", 8192, 100, 8192, 4096, {{2, 0, 100, 4096}, {3, 0, 4196, 4096}}, nullptr},
      {"one byte at the end of a page", 4095, 7, 1, 4096, {{0, 4095, 7, 1}}, nullptr},
      {"nothing for size 0", 64, 0, 0, 4096, {}, nullptr},
      {"small pages", 100, 0, 100, 64, {{1, 36, 0, 28}, {2, 0, 28, 64}, {3, 0, 92, 8}}, nullptr},
      {"three pages from the middle",
       6000,
       0,
       9000,
       4096,
       {{1, 1904, 0, 2192}, {2, 0, 2192, 4096}, {3, 0, 6288, 2712}},
       nullptr},
      // The checks run after every piece, the last one included: the piece stays appended.
      {"last byte at 2^32 - 1",
       0xFFFFFFFC,
       0,
       4,
       4096,
       {{0xFFFFF, 4092, 0, 4}},
       "host slice offset overflow"},
      {"stretch past 2^32",
       0xFFFFF000,
       0,
       8192,
       4096,
       {{0xFFFFF, 0, 0, 4096}},
       "host slice offset overflow"},
      // The host side ends exactly at its limit and holds; the file passes its own.
      {"host end at 2^32 - 1 with the file past 2^64",
       0xFFFFFF00,
       U64_MAX - 0x10,
       0xFF,
       4096,
       {{0xFFFFF, 0xF00, U64_MAX - 0x10, 0xFF}},
       "host file offset overflow"},
      {"file offset reaches 2^64",
       64,
       U64_MAX - 3,
       4,
       4096,
       {{0, 64, U64_MAX - 3, 4}},
       "host file offset overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller's earlier slices are kept; new ones are appended after them.
    const HostSlice earlier{9, 9, 9, 9};
    std::vector<HostSlice> slices{earlier};
    const auto result =
        append_host_slices(slices, c.host_offset, c.file_offset, c.size, c.page_bytes);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error().message();
    } else {
      // Ends the test if the call succeeded, since error() may be read only on a failed result.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.error);
    }
    // Compared after failing calls too, so the pieces appended before the error must stand right
    // behind the earlier slice.
    std::vector<HostSlice> expected{earlier};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(slices, expected);
  }
}

// The one page cut that host slices, transfer shapes and the layout's kernels share: its pieces
// lie in one page each, follow one another from the stretch's start, the first as long as
// first_piece_bytes says and every later one from a page boundary, and cover the stretch; there
// are pages_touched of them.
TEST(CutAtPages, PiecesCoverTheStretchOnePagePieceEach) {
  std::mt19937_64 rng(0x70616765ull);
  const auto pick = [&rng](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  for (int iteration = 0; iteration < 3000; ++iteration) {
    // About a quarter of the rounds use a page size from 1 to 5000, which need not be a power of
    // two, so a cut that masks bits instead of dividing would fail here.
    const std::uint32_t page_bytes =
        pick(0, 3) == 0 ? static_cast<std::uint32_t>(pick(1, 5000)) : 4096;
    const auto host_offset =
        static_cast<std::uint32_t>(pick(0, 1) == 0 ? pick(0, 3 * 4096) : pick(0, 0xFFFF0000));
    // Offset + size must stay within 32 bits. At the highest offset, 0xFFFF0000, 65535 bytes
    // remain, so the cap of 40000 is still the smaller bound.
    const std::uint64_t size = pick(0, std::min<std::uint64_t>(0xFFFFFFFF - host_offset, 40000));
    SCOPED_TRACE("host offset " + std::to_string(host_offset) + ", size " + std::to_string(size) +
                 ", pages of " + std::to_string(page_bytes));
    std::vector<vorelk_exchange::PagePiece> pieces;
    vorelk_exchange::cut_at_pages(
        host_offset, size, page_bytes,
        [&pieces](const vorelk_exchange::PagePiece& piece) { pieces.push_back(piece); });
    ASSERT_EQ(pieces.size(), vorelk_exchange::pages_touched(host_offset, size, page_bytes));
    // Counts the bytes covered so far, so each piece is checked against the place where the one
    // before it ended.
    std::uint64_t distance = 0;
    for (const vorelk_exchange::PagePiece& piece : pieces) {
      const std::uint64_t at = host_offset + distance;
      EXPECT_EQ(piece.distance, distance);
      EXPECT_EQ(piece.page, at / page_bytes);
      EXPECT_EQ(piece.page_offset, at % page_bytes);
      EXPECT_TRUE(distance == 0 || piece.page_offset == 0);
      // No piece may be empty. Together with the sum check after the loop, this means a stretch of
      // 0 bytes must yield no pieces.
      EXPECT_GE(piece.bytes, 1u);
      EXPECT_LE(piece.page_offset + piece.bytes, page_bytes);
      distance += piece.bytes;
    }
    EXPECT_EQ(distance, size);
    // A stretch of 0 bytes has no first piece, and front() on an empty vector is undefined.
    if (!pieces.empty()) {
      EXPECT_EQ(pieces.front().bytes,
                vorelk_exchange::first_piece_bytes(host_offset, size, page_bytes));
    }
    // The expectations above do not end the test by themselves; without this break one fault could
    // be reported for thousands of rounds.
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
}

}  // namespace
}  // namespace vorelk_runtime
