// A direction's file mapped onto host memory: read in place from host slices in file order, or
// from a sorted copy of slices in any other order, it maps every byte alike, and a search that
// starts from the hint of the one before finds what the full search finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "run_places.hpp"

namespace vorelk_device::detail {
namespace {

using Piece = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

std::vector<Piece> pieces_of(const FileMap& file, std::uint64_t file_offset, std::uint64_t size) {
  std::vector<Piece> pieces;
  file.for_each_piece(file_offset, size,
                      [&](std::uint64_t host, std::uint64_t at, std::uint64_t n) {
                        pieces.emplace_back(host, at, n);
                      });
  return pieces;
}

TEST(FileMap, SlicesInFileOrderAndShuffledMapEveryRangeAlike) {
  std::mt19937_64 rng(29);
  for (int round = 0; round < 50; ++round) {
    // Slices of a file with gaps, each on a random page; a reference map of every file byte.
    std::vector<vorelk_package::HostSlice> in_order;
    std::uint64_t file_end = 0;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) {
      file_end += rng() % 3 == 0 ? rng() % 100 : 0;
      const std::uint64_t size = 1 + rng() % 300;
      in_order.push_back({.page = static_cast<std::uint32_t>(rng() % 64),
                          .page_offset = rng() % 3800,
                          .file_offset = file_end,
                          .size = size});
      file_end += size;
    }
    std::vector<vorelk_package::HostSlice> shuffled = in_order;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const FileMap viewed(in_order);
    const FileMap sorted(shuffled);

    for (int query = 0; query < 40; ++query) {
      const std::uint64_t from = rng() % (file_end + 10);
      const std::uint64_t size = rng() % (file_end + 10 - from + 1);
      const auto pieces = pieces_of(viewed, from, size);
      ASSERT_EQ(pieces, pieces_of(sorted, from, size)) << "round " << round;
      // Every piece maps file byte from + at to host byte host, as the slice holding it says.
      for (const auto& [host, at, n] : pieces) {
        const auto slice = std::find_if(in_order.begin(), in_order.end(), [&](const auto& s) {
          return s.file_offset <= from + at && from + at < s.file_offset + s.size;
        });
        ASSERT_NE(slice, in_order.end());
        EXPECT_EQ(host,
                  slice->page * 4096ull + slice->page_offset + (from + at - slice->file_offset));
        EXPECT_LE(from + at + n, slice->file_offset + slice->size);
      }
      EXPECT_EQ(viewed.host_offset(from), sorted.host_offset(from));
    }
  }
}

// Region slices that share file bytes map them through host slices of their own, which overlap
// in the file: a range that starts inside a longer slice, or among slices of one start, is still
// covered byte for byte.
TEST(FileMap, OverlappingSlicesCoverEveryByteOfARange) {
  std::mt19937_64 rng(31);
  for (int round = 0; round < 50; ++round) {
    std::vector<vorelk_package::HostSlice> slices;
    std::uint64_t file_end = 0;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 20); ++k) {
      const std::uint64_t size = 1 + rng() % 2000;
      // Often back over bytes already mapped, as a broadcast slice does.
      const std::uint64_t start = rng() % 2 == 0 || file_end == 0 ? file_end : rng() % file_end;
      slices.push_back({.page = static_cast<std::uint32_t>(rng() % 64),
                        .page_offset = rng() % 2000,
                        .file_offset = start,
                        .size = size});
      file_end = std::max(file_end, start + size);
    }
    const FileMap map(slices);
    for (int query = 0; query < 40; ++query) {
      const std::uint64_t from = rng() % file_end;
      const std::uint64_t size = 1 + rng() % (file_end - from);
      std::vector<bool> covered(size, false);
      for (const auto& [host, at, n] : pieces_of(map, from, size)) {
        std::fill(covered.begin() + static_cast<std::ptrdiff_t>(at),
                  covered.begin() + static_cast<std::ptrdiff_t>(at + n), true);
      }
      for (std::uint64_t b = 0; b < size; ++b) {
        const bool mapped = std::any_of(slices.begin(), slices.end(), [&](const auto& s) {
          return s.file_offset <= from + b && from + b < s.file_offset + s.size;
        });
        ASSERT_EQ(covered[b], mapped) << "round " << round << ", byte " << from + b;
      }
    }
  }
}

// Ranges asked for in file order, in small and large steps, and now and then back, over slices
// that overlap in the file or not: the search carried on from each hint gives the pieces and the
// host offset the full search gives.
TEST(FileMap, SearchesFromAHintFindWhatTheFullSearchFinds) {
  std::mt19937_64 rng(37);
  for (int round = 0; round < 60; ++round) {
    std::vector<vorelk_package::HostSlice> slices;
    std::uint64_t file_end = 0;
    const bool overlapping = round % 2 == 1;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 60); ++k) {
      const std::uint64_t size = 1 + rng() % (rng() % 4 == 0 ? 3000 : 40);
      const std::uint64_t start =
          overlapping && file_end != 0 && rng() % 3 == 0 ? rng() % file_end : file_end;
      slices.push_back({.page = static_cast<std::uint32_t>(rng() % 64),
                        .page_offset = rng() % 2000,
                        .file_offset = start,
                        .size = size});
      file_end = std::max(file_end, start + size + (rng() % 3 == 0 ? rng() % 50 : 0));
    }
    std::sort(slices.begin(), slices.end(),
              [](const auto& a, const auto& b) { return a.file_offset < b.file_offset; });
    const FileMap map(slices);
    FileMap::Hint hint;
    FileMap::Hint offset_hint;
    std::uint64_t from = 0;
    for (int query = 0; query < 80; ++query) {
      const std::uint64_t step = rng() % 4;
      from = step == 0   ? rng() % (file_end + 1)
             : step == 1 ? std::min(file_end, from + rng() % 3000)
                         : std::min(file_end, from + rng() % 40);
      const std::uint64_t size = rng() % (file_end - from + 1);
      std::vector<Piece> hinted;
      map.for_each_piece(
          from, size,
          [&](std::uint64_t host, std::uint64_t at, std::uint64_t n) {
            hinted.emplace_back(host, at, n);
          },
          &hint);
      ASSERT_EQ(hinted, pieces_of(map, from, size)) << "round " << round << " query " << query;
      ASSERT_EQ(map.host_offset(from, &offset_hint), map.host_offset(from))
          << "round " << round << " query " << query;
    }
  }
}

}  // namespace
}  // namespace vorelk_device::detail
