/*
 * Checks how transfers between host and tile are cut into packets. Fixed examples and exact header
 * words pin known plans, while seeded random transfers go through plan() and then
 * expect_valid_plan(), which recomputes each chunk from the transfer's own numbers. Two tests give
 * the generic reference planner a counting header builder, to see when it is called and how its
 * error travels. The last two check the word list of a whole tile-to-host transfer, including the
 * close header and the optional pair of words after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "host_packet.hpp"
#include "reference_planner.hpp"
#include "test_support.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
namespace {

using test_support::HOST_PACKET;

// The values double as indices into the `accepted` counters of the random test, so they have to
// stay 0 and 1.
enum class Direction { HostToTile, TileToHost };

struct Transfer {
  Direction direction;
  std::uint16_t tile;
  std::uint32_t tile_address, host_offset, bytes;
};

// std::hex sticks to the stream, so std::dec has to come before the host offset; it also leaves
// the stream in decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  return out << (t.direction == Direction::HostToTile ? "plan_host_to_tile(" : "plan_tile_to_host(")
             << t.tile << ", 0x" << std::hex << t.tile_address << ", " << std::dec << t.host_offset
             << ", " << t.bytes << ")";
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan(const Transfer& t) {
  return t.direction == Direction::HostToTile
             ? plan_host_to_tile(t.tile, t.tile_address, t.host_offset, t.bytes)
             : plan_tile_to_host(t.tile, t.tile_address, t.host_offset, t.bytes);
}

// `count` consecutive chunks of `bytes` bytes each, the first at (tile_address, host_offset).
struct ChunkRun {
  // Expansion steps both addresses by `bytes`, so chunks of different sizes need separate runs.
  std::uint32_t tile_address, host_offset, bytes, count = 1;
};

TEST(HostTransferPlanning, Examples) {
  using D = Direction;
  struct Case {
    Transfer transfer;
    std::optional<std::vector<ChunkRun>> runs;  // nullopt: refused with HostPacket
  };
  // In the first row the transfer starts at offset 64, so 4032 bytes fit before the page end at
  // 4096: three chunks of 1024 reach 3136, one of 960 fills the page, and the last 64 bytes open
  // the next one. Towards the host a chunk holds at most 256 bytes, so the second row takes 15 of
  // them to reach 3904, then 192 and 64.
  const Case cases[] = {
      {{D::HostToTile, 0, 0x53000, 64, 4096},
       {{{0x53000, 64, 1024, 3}, {0x53C00, 3136, 960}, {0x53FC0, 4096, 64}}}},
      {{D::TileToHost, 0, 0x53000, 64, 4096},
       {{{0x53000, 64, 256, 15}, {0x53F00, 3904, 192}, {0x53FC0, 4096, 64}}}},
      // The offset is never 64-aligned, so every packet is Short.
      {{D::TileToHost, 0, 0, 4, 100}, {{{0, 4, 32, 2}, {64, 68, 36}}}},
      // One 32-byte Short packet brings the offset to 64-byte alignment.
      {{D::TileToHost, 3, 0x50000, 32, 200},
       {{{0x50000, 32, 32}, {0x50020, 64, 128}, {0x500A0, 192, 40}}}},
      {{D::TileToHost, 0, 0, 4064, 96}, {{{0, 4064, 32}, {32, 4096, 64}}}},
      {{D::HostToTile, 0, 0x50000, 0, 5000},
       {{{0x50000, 0, 1024, 4}, {0x51000, 4096, 896}, {0x51380, 4992, 8}}}},
      {{D::HostToTile, 0, 0x50000, 4092, 4}, {{{0x50000, 4092, 4}}}},
      // The second chunk would start at tile address 0x50004.
      {{D::HostToTile, 0, 0x50000, 4092, 8}, std::nullopt},
      {{D::HostToTile, 0, 0x50000, 16, 4096}, std::nullopt},
      {{D::TileToHost, 0, 0, 4, 4200},
       {{{0, 4, 32, 126}, {4032, 4036, 60}, {4092, 4096, 64}, {4156, 4160, 44}}}},
      // Only a chunk's first tile address must lie in the host-read window.
      {{D::HostToTile, 0, 0x53F00, 0, 512}, {{{0x53F00, 0, 512}}}},
      {{D::HostToTile, 0, 0x53F00, 0, 2048}, std::nullopt},
      {{D::HostToTile, 0, 0x50000, 0, 0}, std::nullopt},
      {{D::TileToHost, 0, 0x50000, 0, 0}, std::nullopt},
      {{D::HostToTile, 0, 0x50000, 0, 6}, std::nullopt},
      {{D::TileToHost, 0, 0x50000, 0, 6}, std::nullopt},
      {{D::HostToTile, 0, 0x50000, 2, 8}, std::nullopt},
      {{D::TileToHost, 0, 0x50000, 2, 8}, std::nullopt},
      {{D::HostToTile, 0, 0x50010, 0, 8}, std::nullopt},
      {{D::TileToHost, 0, 0x50010, 0, 8}, {{{0x50010, 0, 8}}}},
      {{D::TileToHost, 0, 0x50002, 0, 8}, std::nullopt},
      // The last chunk's advance would reach 2^32, on the host side and on the tile side.
      {{D::TileToHost, 0, 0, 0xFFFFFC00, 1024}, std::nullopt},
      {{D::TileToHost, 0, 0xFFFFFF00, 0, 256}, std::nullopt},
      {{D::TileToHost, 0, 0xFFFFFE00, 0, 256}, {{{0xFFFFFE00, 0, 256}}}},
      // Tiles above 2047 can be written to the host but not read into.
      {{D::HostToTile, 2048, 0x50000, 0, 4}, std::nullopt},
      {{D::TileToHost, 2048, 0, 0, 4}, {{{0, 0, 4}}}},
      {{D::TileToHost, 4096, 0, 0, 4}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.transfer);
    const auto chunks = plan(c.transfer);
    if (!c.runs) {
      // Comparing with an unexpected value fails both when the plan succeeds and when it gives
      // another error.
      EXPECT_EQ(chunks, HOST_PACKET);
      continue;
    }
    ASSERT_TRUE(chunks.has_value()) << chunks.error();
    std::vector<ChunkRun> expected;
    // The run {0, 4, 32, 126}, for example, becomes 126 chunks, the last at tile address 4000 and
    // host offset 4004, so the next run starts at 4032 and 4036.
    for (const ChunkRun& run : *c.runs) {
      for (std::uint32_t k = 0; k < run.count; ++k) {
        expected.push_back(
            {run.tile_address + k * run.bytes, run.host_offset + k * run.bytes, run.bytes});
      }
    }
    // A wrong count has to end the test here, because the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(chunks->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "chunk " << i);
      EXPECT_EQ((*chunks)[i].tile_address, expected[i].tile_address);
      EXPECT_EQ((*chunks)[i].host_offset, expected[i].host_offset);
      EXPECT_EQ((*chunks)[i].bytes, expected[i].bytes);
    }
  }
}

TEST(HostTransferPlanning, ChunkHeaders) {
  const auto to_tile = plan_host_to_tile(0, 0x53000, 64, 4096);
  ASSERT_TRUE(to_tile.has_value());
  // The low nine bits of word0 follow the tile address in 32-byte steps from 0x50000: 0x53000
  // gives 0x180 and 0x53FC0 gives 0x1FE. In word1 each 64 bytes of host offset add 16, so offset
  // 64 gives 16, and offset 4096 with a 64-byte chunk gives 1024 + 1.
  EXPECT_EQ(to_tile->front().header, (HostPacketHeader{0xEC000380, 16}));
  EXPECT_EQ(to_tile->back().header, (HostPacketHeader{0xEC0003FE, 1025}));

  const auto short_tail = plan_host_to_tile(0, 0x50000, 0, 5000);
  ASSERT_TRUE(short_tail.has_value());
  // The tail is 8 bytes at offset 4992. In word1, 0x4E00 is 4 * 4992 and the 2 is the length in
  // 4-byte units.
  EXPECT_EQ(short_tail->back().header, (HostPacketHeader{0xCC00029C, 0x00004E02}));

  const auto to_host = plan_tile_to_host(0, 0x53000, 64, 4096);
  ASSERT_TRUE(to_host.has_value());
  // A tile-to-host header is built without the tile address, so word0 is the same for all chunks
  // of this plan, which are all Long.
  for (const HostTransferChunk& chunk : *to_host) {
    EXPECT_EQ(chunk.header.word0, 0xA0000000u);
  }
  EXPECT_EQ(to_host->front().header.word1, 0x00000014u);
}

// The generic planner takes zero bytes as a plan without chunks and must not ask for a header,
// whereas plan_host_to_tile and plan_tile_to_host refuse the same length.
TEST(HostTransferPlanning, EmptyTransferOfTheGenericPlannerIsAnEmptyPlan) {
  int calls = 0;
  const auto chunks = reference::plan_host_transfer(
      0, 0, 0, 1024, [&](std::uint32_t, std::uint32_t, std::uint32_t) {
        ++calls;
        return std::expected<HostPacketHeader, ExchangeError>(HostPacketHeader{0, 0});
      });
  ASSERT_TRUE(chunks.has_value());
  EXPECT_TRUE(chunks->empty());
  EXPECT_EQ(calls, 0);
}

TEST(HostTransferPlanning, BuilderErrorStopsThePlanAtThatChunk) {
  int calls = 0;
  const auto chunks = reference::plan_host_transfer(
      0, 0, 4096, 1024,
      [&](std::uint32_t, std::uint32_t host_offset,
          std::uint32_t) -> std::expected<HostPacketHeader, ExchangeError> {
        ++calls;
        // The 4096 bytes are cut at offsets 0, 1024, 2048 and 3072, so failing at 2048 means three
        // calls and no fourth. An address error is used because it differs from HostPacket, which
        // shows that the builder's own error comes back unchanged.
        if (host_offset == 2048) {
          return std::unexpected(ExchangeError::address(host_offset));
        }
        return HostPacketHeader{0, 0};
      });
  EXPECT_EQ(chunks, std::unexpected(ExchangeError::address(2048)));
  EXPECT_EQ(calls, 3);
}

// Checks every invariant of an accepted plan against the transfer it came from.
void expect_valid_plan(const Transfer& t, const std::vector<HostTransferChunk>& chunks) {
  const std::uint32_t long_max = t.direction == Direction::HostToTile ? 1024 : 256;
  // The running positions are 64 bits wide so that they can't wrap at 2^32 and hide a wrong chunk
  // address.
  std::uint64_t tile_address = t.tile_address;
  std::uint64_t host_offset = t.host_offset;
  std::uint64_t remaining = t.bytes;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const HostTransferChunk& chunk = chunks[i];
    SCOPED_TRACE(::testing::Message() << "chunk " << i);
    ASSERT_EQ(chunk.tile_address, tile_address);
    ASSERT_EQ(chunk.host_offset, host_offset);
    // These two bounds have to hold before the code below: a chunk of zero bytes would break the
    // page test, and one larger than `remaining` would make the subtraction at the end of the loop
    // wrap.
    ASSERT_GE(chunk.bytes, 4u);
    ASSERT_LE(chunk.bytes, remaining);
    // The last byte is compared, not the end, so a chunk may finish exactly on a page end: 3904 +
    // 192 - 1 is 4095, still page 0.
    EXPECT_EQ(chunk.host_offset / 4096, (std::uint64_t{chunk.host_offset} + chunk.bytes - 1) / 4096)
        << "crosses a host page";

    const auto header =
        t.direction == Direction::HostToTile
            ? host_to_tile_packet(t.tile, chunk.tile_address, chunk.host_offset, chunk.bytes)
            : tile_to_host_packet(t.tile, chunk.host_offset, chunk.bytes);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(chunk.header, *header);

    // Long exactly where the offset is 64-aligned and 64 bytes of the transfer remain in the
    // page; a Long packet then takes all it can.
    const std::uint64_t in_page = std::min<std::uint64_t>(remaining, 4096 - host_offset % 4096);
    // Bit 29 of word0 is set in Long headers, such as 0xEC000380, and clear in Short ones, such as
    // 0xCC00029C.
    const bool long_packet = (chunk.header.word0 & 0x20000000) != 0;
    if (host_offset % 64 == 0 && in_page >= 64) {
      EXPECT_TRUE(long_packet);
      // Rounding down to 64 leaves the rest to later packets: with 168 bytes left at offset 64, a
      // tile-to-host chunk takes 128 and a Short packet the last 40.
      EXPECT_EQ(chunk.bytes, std::min<std::uint64_t>(in_page, long_max) / 64 * 64);
    } else {
      EXPECT_FALSE(long_packet);
      // Up to 60 bytes fit one Short packet; with more left, the step is 32 bytes. From offset 4
      // with 100 bytes this gives 32, 32 and 36.
      EXPECT_EQ(chunk.bytes, in_page <= 60 ? in_page : 32);
    }
    tile_address += chunk.bytes;
    host_offset += chunk.bytes;
    remaining -= chunk.bytes;
  }
  EXPECT_EQ(remaining, 0u) << "the chunks do not cover the transfer";
}

// Transfers that the planner accepts: sizes and offsets on the 4-byte grid, and far from 2^32;
// host-to-tile transfers for a tile below 2048, ending inside the host-read window, either at a
// 32-aligned host offset (so every chunk stays 32-aligned on the tile side) or at any 4-aligned
// offset but within one host page (so only the last chunk may be off the 32-byte grid).
Transfer random_accepted_transfer(std::mt19937_64& rng) {
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  // Offsets near page ends and at every alignment class.
  const std::uint32_t page = pick(0, 0x1000);
  // One time in four the start lies in the last 128 bytes of the page, from 3968 to 4092.
  const std::uint32_t in_page = pick(0, 3) == 0 ? 4096 - 4 * pick(1, 32) : 4 * pick(0, 1023);
  if (pick(0, 1) == 0) {
    // The highest start is 0x53FE0, which leaves `room` at 32. With `in_page` at most 4092,
    // `limit` is never below 4, so the range pick(1, limit / 4) is never empty.
    const std::uint32_t tile_address = 0x50000 + 32 * pick(0, 511);
    const std::uint32_t room = 0x54000 - tile_address;
    const bool within_page = pick(0, 2) == 0;
    const std::uint32_t host_offset = page * 4096 + (within_page ? in_page : in_page / 32 * 32);
    const std::uint32_t limit = std::min(room, within_page ? 4096 - in_page : 6000);
    return {Direction::HostToTile, static_cast<std::uint16_t>(pick(0, 2047)), tile_address,
            host_offset, 4 * pick(1, limit / 4)};
  }
  // The tile address stays below 0x10000000 and the host offset below 0x1001000, so adding at most
  // 12000 bytes reaches neither 2^32 nor the Short packets' limit at 0x20000000.
  return {Direction::TileToHost, static_cast<std::uint16_t>(pick(0, 4095)), 4 * pick(0, 0x3FFFFFF),
          page * 4096 + in_page, 4 * pick(1, pick(0, 1) == 0 ? 30 : 3000)};
}

TEST(HostTransferPlanning, RandomAcceptedTransfersKeepEveryInvariant) {
  std::mt19937_64 rng(0x5EED0001);
  int accepted[2] = {0, 0};
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const Transfer t = random_accepted_transfer(rng);
    SCOPED_TRACE(::testing::Message() << t);
    const auto chunks = plan(t);
    ASSERT_TRUE(chunks.has_value()) << chunks.error();
    // A failed ASSERT in expect_valid_plan returns only from that function, so the loop goes on
    // with the next transfer.
    expect_valid_plan(t, *chunks);
    ++accepted[static_cast<int>(t.direction)];
  }
  // Each direction is drawn about 2000 times in 4000; the floor of 1500 catches a generator that
  // has come to favour one of them.
  EXPECT_GT(accepted[0], 1500);
  EXPECT_GT(accepted[1], 1500);
}

// Arbitrary arguments, biased towards the edges of every test: the planner either returns a
// valid plan or HostPacket, never another error.
TEST(HostTransferPlanning, RandomArgumentsAreRefusedOnlyWithHostPacket) {
  std::mt19937_64 rng(0x5EED0002);
  // The last range runs to 0x54100, a little past the window's end at 0x54000, so addresses on
  // both sides of that edge occur.
  auto any = [&] {
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0:
        return std::uniform_int_distribution<std::uint32_t>()(rng);
      case 1:
        return std::uniform_int_distribution<std::uint32_t>(0, 0x10000)(rng);
      case 2:
        return 0xFFFFFFFF - std::uniform_int_distribution<std::uint32_t>(0, 0x2000)(rng);
      default:
        return 0x50000 + std::uniform_int_distribution<std::uint32_t>(0, 0x4100)(rng);
    }
  };
  int refused = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    // Half of the draws are masked to 12 bits, which keeps the tile at or below 4095; otherwise
    // many transfers would fail on the tile number alone.
    const auto tile = static_cast<std::uint16_t>(
        std::uniform_int_distribution<std::uint32_t>(0, 1)(rng) == 0 ? any() & 0xFFF : any());
    const Direction direction = iteration % 2 == 0 ? Direction::HostToTile : Direction::TileToHost;
    // Keep byte counts small enough that an accepted plan stays quick to check.
    const Transfer t{direction, tile, any(), any(), any() % 20000};
    SCOPED_TRACE(::testing::Message() << t);
    const auto chunks = plan(t);
    if (chunks) {
      expect_valid_plan(t, *chunks);
    } else {
      EXPECT_EQ(chunks, HOST_PACKET);
      ++refused;
    }
  }
  // About three byte counts in four are not multiples of 4 and are refused for that alone, so 2000
  // refusals is a low floor that shows this branch was exercised.
  EXPECT_GT(refused, 2000);
}

TEST(TileToHostPacketWords, HeadersThenCloseThenXreq) {
  EXPECT_EQ(reference::tile_to_host_packet_words(0, 0, 0, 64, 0x50020, false),
            (std::vector<std::uint32_t>{0xA0000000, 0x00000001, 0xCC000201, 0x00000000}));
  EXPECT_EQ(reference::tile_to_host_packet_words(0, 0, 0, 64, 0x50020, true),
            (std::vector<std::uint32_t>{0xA0000000, 0x00000001, 0xCC000201, 0x00000000, 2, 0}));
  // The 200 bytes from offset 32 are cut into 32, 128 and 40, which gives three header pairs. The
  // close header for tile address 0x50000 follows, and the final argument adds the pair 2, 0.
  EXPECT_EQ(reference::tile_to_host_packet_words(3, 0x50000, 32, 200, 0x50000, true),
            (std::vector<std::uint32_t>{0x80018000, 0x80000088, 0xA0018000, 0x80000012, 0x80018000,
                                        0x8000030A, 0xCC018200, 0x80000000, 2, 0}));
}

TEST(TileToHostPacketWords, Refusals) {
  struct Case {
    const char* name;
    std::uint16_t tile;
    std::uint32_t bytes, dummy_tile_address;
  };
  // The first row fails in planning, since 6 bytes are off the 4-byte grid. The others pair a
  // valid 64-byte transfer with a bad close header, so the refusal has to come from that header.
  // Tile 2048 may send to the host, but a close header accepts tiles only up to 2047.
  const Case cases[] = {
      {"transfer the planner refuses", 0, 6, 0x50020},
      {"close header below the window", 0, 64, 0x40000},
      {"close header not 32-aligned", 0, 64, 0x50004},
      {"close header past the window", 0, 64, 0x54000},
      {"close header of a tile above 2047", 2048, 64, 0x50020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        reference::tile_to_host_packet_words(c.tile, 0, 0, c.bytes, c.dummy_tile_address, true),
        HOST_PACKET);
  }
}

}  // namespace
}  // namespace vorelk_exchange
