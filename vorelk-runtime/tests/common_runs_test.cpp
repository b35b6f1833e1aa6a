/*
 * Checks the batch layout functions against a slow reference that plans and cuts one region slice
 * at a time. expect_runs_agree() draws random region slices, works out with plain_records() how
 * many leading ones the run should take and which records they give, then calls the run and
 * compares count, contents and capacities. plain_records() also filters the draws when the run may
 * only be given slices of its kind. Each test passes a fixed seed, so a failing iteration can be
 * repeated.
 */
#include "common_runs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime::detail {
namespace {

using test_support::region;
using test_support::to_host;
using test_support::to_tile;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t PAGE = 4096;

// Both ends are included: pick(rng, 0, 9) == 0 holds about one time in ten.
std::uint64_t pick(std::mt19937_64& rng, std::uint64_t low, std::uint64_t high) {
  return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
}

// What the general way appends for one region slice placed at `host` and `file`, when it is of
// the run's kind: the short inputs, said plainly, or outputs that plan into Long packets only.
struct Records {
  std::vector<HostSlice> slices;
  std::vector<HostTransfer> transfers;
};

// Returns nothing when the run should stop at this region slice. `host` decides alignment and
// planning, while `file` only ends up in the host slices.
std::optional<Records> plain_records(const RegionSlice& r, std::uint64_t host, std::uint64_t file,
                                     bool to_tile_kind) {
  const auto tile = static_cast<std::uint16_t>(r.tile);
  const auto host_offset = static_cast<std::uint32_t>(host);
  const auto bytes = static_cast<std::uint32_t>(r.size);
  Records records;
  if (to_tile_kind) {
    // The end of the window is exclusive, so 1024 bytes at 0x53C00 end exactly at 0x54000 and
    // still qualify.
    if (r.size == 0 || r.size > 1024 || r.size % 64 != 0 || host % 64 != 0 || r.tile >= 2048 ||
        r.tile_address % 32 != 0 || r.tile_address < 0x50000 || r.tile_address + r.size > 0x54000) {
      return std::nullopt;
    }
    const auto plan = vorelk_exchange::plan_host_to_tile(tile, r.tile_address, host_offset, bytes);
    EXPECT_TRUE(plan.has_value());
    // A failed EXPECT does not leave the function, so the empty fallback keeps a refused plan from
    // being dereferenced.
    for (const auto& chunk : plan.value_or(std::vector<vorelk_exchange::HostTransferChunk>{})) {
      records.transfers.push_back(
          to_tile(tile, chunk.tile_address, chunk.host_offset, chunk.bytes));
    }
  } else {
    if (r.tile > 4095) {
      return std::nullopt;
    }
    const auto plan = vorelk_exchange::plan_tile_to_host(tile, r.tile_address, host_offset, bytes);
    // A refused plan is an ordinary stop here, whereas for inputs that passed the limits above it
    // fails the test.
    if (!plan) {
      return std::nullopt;
    }
    for (const auto& chunk : *plan) {
      if (chunk.bytes < 64) {  // a Short packet
        return std::nullopt;
      }
    }
    // The chunks only decide whether the slice qualifies. An output gets one transfer for its
    // whole size, unlike inputs, which get one per chunk.
    records.transfers.push_back(to_host(tile, r.tile_address, host_offset, bytes));
  }
  EXPECT_TRUE(append_host_slices(records.slices, host_offset, file, r.size, 4096).has_value());
  return records;
}

// Region slices mostly of the run's kind, some not, within 32 bits on the host side.
RegionSlice random_region(std::mt19937_64& rng, bool to_tile_kind) {
  // An odd draw only widens the ranges, so it may still turn out to be of the run's kind.
  const bool odd = pick(rng, 0, 9) == 0;
  const std::uint64_t file_offset = 64 * pick(rng, 0, 20000) + (odd ? 4 * pick(rng, 0, 15) : 0);
  if (to_tile_kind) {
    const std::uint64_t size = odd ? pick(rng, 0, 1100) : 64 * pick(rng, 1, 16);
    const auto tile = static_cast<std::uint32_t>(odd ? pick(rng, 2040, 2060) : pick(rng, 0, 2047));
    // Regular draws start at 0x53200 at the highest and, with 1024 bytes, end by 0x53600, inside
    // the window. Odd ones go down to 0x4FFC0 and can miss the 32-byte grid.
    const auto tile_address = static_cast<std::uint32_t>(odd ? 0x50000 + 4 * pick(rng, 0, 4096) - 64
                                                             : 0x50000 + 32 * pick(rng, 0, 400));
    return region(tile, tile_address, file_offset, size);
  }
  const std::uint64_t size = odd ? pick(rng, 0, 20000) : 64 * pick(rng, 1, 400);
  const auto tile = static_cast<std::uint32_t>(odd ? pick(rng, 4090, 4100) : pick(rng, 0, 4095));
  // The 2 takes an odd address off the 4-byte grid.
  const auto tile_address = static_cast<std::uint32_t>(4 * pick(rng, 0, 0x40000) + (odd ? 2 : 0));
  return region(tile, tile_address, file_offset, size);
}

// Runs `run` over random region slices, onto sequences that already hold records and have a
// little room, or plenty, left; checks it against the general way, region slice by region
// slice, and that it never grows a sequence.
template <class Run>
void expect_runs_agree(Run run, bool to_tile_kind, bool all_of_kind, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  int stopped_for_room = 0;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    std::vector<RegionSlice> regions;
    const std::uint64_t count = pick(rng, 0, 40);
    // Rejected draws are not counted, so the loop goes on until `count` slices are accepted.
    while (regions.size() < count) {
      const RegionSlice r = random_region(rng, to_tile_kind);
      // Bases are multiples of 64, so the file offset stands for the host offset's alignment.
      if (!all_of_kind || plain_records(r, r.file_offset, 0, to_tile_kind)) {
        regions.push_back(r);
      }
    }
    const std::uint64_t page_base = 64 * pick(rng, 1, 1000);
    const std::uint64_t file_base = pick(rng, 0, 1u << 30);

    // Records already present must survive untouched; the comparisons below cover the whole
    // sequences, these included.
    std::vector<HostSlice> slices(pick(rng, 0, 3), HostSlice{7, 1, 2, 3});
    std::vector<HostTransfer> transfers(pick(rng, 0, 3), to_tile(1, 0x50000, 0, 64));
    const bool tight = pick(rng, 0, 1) == 0;
    // The two amounts of room are drawn separately, so either sequence can be the one that fills
    // up first.
    slices.reserve(slices.size() + (tight ? pick(rng, 0, 30) : 5000));
    transfers.reserve(transfers.size() + (tight ? pick(rng, 0, 30) : 5000));
    // reserve() may allocate more than asked, so the room the run can use is read back from the
    // capacity.
    const std::size_t slice_room = slices.capacity();
    const std::size_t transfer_room = transfers.capacity();

    // The general way, as far as the run should go.
    std::vector<HostSlice> expected_slices = slices;
    std::vector<HostTransfer> expected_transfers = transfers;
    std::size_t expected_count = 0;
    for (const RegionSlice& r : regions) {
      if (page_base + r.file_offset > 0xFFFFFFFF - r.size) {
        break;
      }
      const auto records =
          plain_records(r, page_base + r.file_offset, file_base + r.file_offset, to_tile_kind);
      if (!records) {
        break;
      }
      // A region slice goes in whole or not at all. If it needs two transfers and one place is
      // left, the run must stop before it and leave both sequences as they were.
      if (expected_slices.size() + records->slices.size() > slice_room ||
          expected_transfers.size() + records->transfers.size() > transfer_room) {
        ++stopped_for_room;
        break;
      }
      expected_slices.insert(expected_slices.end(), records->slices.begin(), records->slices.end());
      expected_transfers.insert(expected_transfers.end(), records->transfers.begin(),
                                records->transfers.end());
      ++expected_count;
    }
    if (expected_count < regions.size() && page_base + regions[expected_count].file_offset >
                                               0xFFFFFFFF - regions[expected_count].size) {
      regions.resize(expected_count);  // the builder only hands over slices within 32 bits
    }

    EXPECT_EQ(run(regions, page_base, file_base, slices, transfers), expected_count);
    EXPECT_EQ(slices, expected_slices);
    EXPECT_EQ(transfers, expected_transfers);
    // An unchanged capacity shows that the run appended within the room given and did not
    // reallocate.
    EXPECT_EQ(slices.capacity(), slice_room);
    EXPECT_EQ(transfers.capacity(), transfer_room);
    // Later iterations would only bury the first failing one, whose number the trace gives.
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  // Guards the test itself: if changed draws rarely filled the room, the stop for lack of it would
  // go nearly unchecked.
  EXPECT_GT(stopped_for_room, 100);
}

TEST(CommonRuns, ShortInputsAgreeWithTheGeneralWay) {
  // Slices outside the kind are mixed in, so the run has to recognise them and stop there by
  // itself.
  expect_runs_agree(lay_out_short_inputs<false>, true, false, 0x73686F7274ull);
}

TEST(CommonRuns, ShortInputsProvenWithinTheWindowAgreeWithTheGeneralWay) {
  // Only slices that pass plain_records() are handed over, so this variant is not asked to detect
  // one outside the window.
  expect_runs_agree(lay_out_short_inputs<true>, true, true, 0x77696E646F77ull);
}

TEST(CommonRuns, LongOutputsAgreeWithTheGeneralWay) {
  // Unfiltered as well: a slice whose plan is refused or holds a chunk under 64 bytes must end the
  // run.
  expect_runs_agree(lay_out_long_outputs, false, false, 0x6C6F6E67ull);
}

}  // namespace
}  // namespace vorelk_runtime::detail
