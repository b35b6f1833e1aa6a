// The closed forms that size a plan or a program without building it, each against the plain
// form it stands for: planning packet by packet, and assembling the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "edge_arguments.hpp"
#include "host_packet.hpp"
#include "test_support.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
namespace {

using test_support::EdgeArguments;
using test_support::HOST_PACKET;
using test_support::SEND_ERROR;

// The shape of the plan that `plan` makes, computed from the plan itself.
template <class Plan>
std::expected<TransferShape, ExchangeError> planned_shape(Plan plan, std::uint16_t tile,
                                                          std::uint32_t tile_address,
                                                          std::uint32_t host_offset,
                                                          std::uint32_t bytes) {
  VORELK_TRY(const auto chunks, plan(tile, tile_address, host_offset, bytes));
  return TransferShape{chunks.size(), chunks.back().tile_address, chunks.back().bytes};
}

// The shape of the tile-to-host plan.
std::expected<TransferShape, ExchangeError> planned_shape(std::uint16_t tile,
                                                          std::uint32_t tile_address,
                                                          std::uint32_t host_offset,
                                                          std::uint32_t bytes) {
  return planned_shape(&plan_tile_to_host, tile, tile_address, host_offset, bytes);
}

// The size of an assembled program.
std::expected<ProgramSize, ExchangeError> size_of(
    const std::expected<TileToHostProgram, ExchangeError>& program) {
  if (!program) {
    return std::unexpected(program.error());
  }
  return ProgramSize{program->instructions.size(), program->packet_words.size()};
}

TEST(TileToHostShape, Examples) {
  struct Case {
    std::uint32_t tile_address, host_offset, bytes;
    TransferShape shape;
  };
  const Case cases[] = {
      {0x53000, 64, 4096, {17, 0x53FC0, 64}},
      {0, 4, 100, {3, 64, 36}},
      {0x50000, 32, 200, {3, 0x500A0, 40}},
      {0, 4064, 96, {2, 32, 64}},
      {0, 4, 4200, {129, 4156, 44}},
      // Whole pages only: 16 Long packets each.
      {0x1000, 0, 3 * 4096, {48, 0x1000 + 3 * 4096 - 256, 256}},
      // Unaligned in the first page, whole pages, a partial last page of Long packets.
      {0, 4092, 4 + 4096 + 320, {1 + 16 + 2, 4 + 4096 + 256, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << c.tile_address << ", 0x"
                                      << c.host_offset << ", 0x" << c.bytes);
    const auto shape = tile_to_host_shape(7, c.tile_address, c.host_offset, c.bytes);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(*shape, c.shape);
    EXPECT_EQ(shape, planned_shape(7, c.tile_address, c.host_offset, c.bytes));
  }
}

TEST(TileToHostShape, Refusals) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t tile_address, host_offset, bytes;
  };
  const Case cases[] = {
      {0, 0, 0, 0},                   // nothing to move
      {0, 2, 0, 8},                   // tile address off the word grid
      {0, 0, 0, 6},                   // byte count off the word grid
      {4096, 0, 0, 64},               // no such tile
      {0, 0xFFFFFF00, 0, 256},        // tile side reaches 2^32
      {0, 0, 0xFFFFFC00, 1024},       // host side reaches 2^32
      {0, 0, 0x20000000, 4},          // a Short packet beyond the Short reach
      {0, 0, 0x1FFFFFC0, 64 + 4},     // the last page's Short tail beyond it
      {0, 0, 0x20000020, 4096 - 32},  // the first page's 32-byte step beyond it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tile_to_host_shape(c.tile, c.tile_address, c.host_offset, c.bytes), HOST_PACKET);
    EXPECT_EQ(planned_shape(c.tile, c.tile_address, c.host_offset, c.bytes), HOST_PACKET);
  }
  // Long packets reach all of host memory.
  EXPECT_TRUE(tile_to_host_shape(0, 0, 0x20000000, 4096).has_value());
}

// Both directions, each from the shape of its own plan. Half of the transfers are moved onto the
// 64-byte grid, where the shape is decided inline (every packet Long); the others take the
// general form, Short packets included.
TEST(TransferShape, AgreesWithPlanningOnEdgeArguments) {
  using Shape = std::expected<TransferShape, ExchangeError> (*)(std::uint16_t, std::uint32_t,
                                                                std::uint32_t, std::uint32_t);
  using Plan = std::expected<std::vector<HostTransferChunk>, ExchangeError> (*)(
      std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t);
  struct Direction {
    const char* name;
    Shape shape;
    Plan plan;
    bool to_tile;
  };
  const Direction directions[] = {
      {"tile to host", &tile_to_host_shape, &plan_tile_to_host, false},
      {"host to tile", &host_to_tile_shape, &plan_host_to_tile, true},
  };
  EdgeArguments args(0x5EED0101);
  for (const Direction& direction : directions) {
    int accepted = 0;
    int long_only = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
      const std::uint16_t tile = args.tile();
      const std::uint32_t tile_address =
          direction.to_tile && iteration % 3 != 0 ? args.read_address() : args.tile_address();
      std::uint32_t host_offset = args.host_offset();
      std::uint32_t bytes = args.bytes();
      if (iteration % 2 == 0) {
        host_offset &= ~63u;
        bytes &= ~63u;
      }
      const auto shape = direction.shape(tile, tile_address, host_offset, bytes);
      ASSERT_EQ(shape, planned_shape(direction.plan, tile, tile_address, host_offset, bytes))
          << direction.name << ": " << tile << ", 0x" << std::hex << tile_address << ", 0x"
          << host_offset << ", 0x" << bytes;
      accepted += shape.has_value() ? 1 : 0;
      long_only += shape.has_value() && (host_offset | bytes) % 64 == 0 ? 1 : 0;
      if (!direction.to_tile) {
        // The inline test of the fast path holds exactly for the plans of Long packets only.
        const auto plan = plan_tile_to_host(tile, tile_address, host_offset, bytes);
        const bool all_long =
            plan.has_value() && std::ranges::all_of(*plan, [](const HostTransferChunk& chunk) {
              return decode_host_packet_header(chunk.header)->size == HostPacketSize::Long;
            });
        ASSERT_EQ(tile_to_host_long_only(tile, tile_address, host_offset, bytes), all_long)
            << tile << ", 0x" << std::hex << tile_address << ", 0x" << host_offset << ", 0x"
            << bytes;
      }
    }
    EXPECT_GT(accepted, 400) << direction.name;
    EXPECT_GT(long_only, 300) << direction.name;
  }
}

TEST(ProgramSizes, AgreeWithAssemblyOnEdgeArguments) {
  EdgeArguments args(0x5EED0102);
  int accepted[3] = {0, 0, 0};
  int send_errors = 0;
  int long_only_outputs = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::uint16_t tile = args.tile();
    std::uint32_t host_offset = args.host_offset();
    const std::uint32_t packet_address = args.packet_address();
    std::uint32_t bytes = args.bytes();
    // Half of them on the 64-byte grid, where a transfer of Long packets only is measured
    // without error values.
    if (iteration % 2 == 0) {
      host_offset &= ~63u;
      bytes &= ~63u;
    }
    SCOPED_TRACE(::testing::Message()
                 << "tile " << tile << std::hex << ", host offset 0x" << host_offset << ", bytes 0x"
                 << bytes << ", packet address 0x" << packet_address);
    const std::uint32_t read_address = args.read_address();
    const std::uint32_t packet_bytes = args.packet_bytes();
    const auto to_tile =
        measure_host_to_tile_program(tile, read_address, host_offset, packet_bytes, packet_address);
    ASSERT_EQ(to_tile, size_of(assemble_host_to_tile_program(tile, read_address, host_offset,
                                                             packet_bytes, packet_address)));

    const std::uint32_t tile_address = args.tile_address();
    const std::uint32_t dummy = args.read_address();
    const auto to_host =
        measure_tile_to_host_program(tile, tile_address, host_offset, bytes, packet_address, dummy);
    ASSERT_EQ(to_host, size_of(assemble_tile_to_host_program(tile, tile_address, host_offset, bytes,
                                                             packet_address, dummy)))
        << "tile address 0x" << std::hex << tile_address << ", dummy 0x" << dummy;

    const auto command =
        measure_host_command_read_program(packet_address, read_address, host_offset);
    ASSERT_EQ(command, size_of(assemble_host_command_read_program(packet_address, read_address,
                                                                  host_offset)));

    // The halves of a split program, over the same arguments.
    ASSERT_EQ(measure_host_to_tile_coordinator_program(packet_address),
              size_of(assemble_host_to_tile_coordinator_program(packet_address)));
    ASSERT_EQ(measure_host_to_tile_receiver_program({tile, read_address, host_offset, packet_bytes},
                                                    {packet_address, 0}),
              size_of(assemble_host_to_tile_receiver_program(tile, read_address, host_offset,
                                                             packet_bytes, packet_address)));
    ASSERT_EQ(measure_tile_to_host_source_program({tile, tile_address, host_offset, bytes},
                                                  {packet_address, dummy}),
              size_of(assemble_tile_to_host_source_program(tile, tile_address, host_offset, bytes,
                                                           packet_address, dummy)));
    const std::uint64_t headers = iteration % 5 == 0 ? args.bytes() : args.bytes() % 300;
    ASSERT_EQ(measure_tile_to_host_coordinator_program(packet_address, headers),
              size_of(assemble_tile_to_host_coordinator_program(packet_address, headers)))
        << "headers " << headers;

    accepted[0] += to_tile.has_value() ? 1 : 0;
    accepted[1] += to_host.has_value() ? 1 : 0;
    long_only_outputs += to_host.has_value() && (host_offset | bytes) % 64 == 0 ? 1 : 0;
    accepted[2] += command.has_value() ? 1 : 0;
    send_errors += to_host == SEND_ERROR ? 1 : 0;
  }
  EXPECT_GT(accepted[0], 100);
  EXPECT_GT(accepted[1], 100);
  EXPECT_GT(accepted[2], 2000);
  EXPECT_GT(send_errors, 500);
  EXPECT_GT(long_only_outputs, 100);
}

// Two tile-to-host transfers that plan alike measure alike in every role, error included: a
// transfer from the edge arguments beside one moved by whole pages in host memory, to another
// tile (at and around the last that a host-read header names), or by a few bytes in its page, its
// tile address or its size; the rule accepts only pairs whose measures agree.
TEST(ProgramSizes, TileToHostTransfersThatPlanAlikeMeasureAlike) {
  EdgeArguments args(0x5EED0103);
  int alike = 0;
  int apart = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::uint16_t a_tile = args.tile();
    const std::uint32_t a_address = args.tile_address();
    const std::uint32_t a_host = args.host_offset() & ~63u;
    const std::uint32_t a_bytes = args.bytes() & ~63u;
    std::uint16_t b_tile = a_tile;
    std::uint32_t b_address = a_address;
    std::uint32_t b_host = a_host;
    std::uint32_t b_bytes = a_bytes;
    switch (args.pick(0, 5)) {
      case 0:
        b_host = a_host + 0x1000 * args.pick(1, 0x3000);
        break;
      case 1:
        b_tile = static_cast<std::uint16_t>(args.pick(0, 1) ? args.tile() : 2047 + args.pick(0, 1));
        break;
      case 2:
        b_host = a_host + 64 * args.pick(1, 3);
        break;
      case 3:
        b_address = a_address + 4 * args.pick(1, 3);
        break;
      case 4:
        b_bytes = a_bytes + 64 * args.pick(1, 3);
        break;
      default:
        b_host = a_host - 0x1000;
        b_tile = args.tile();
        break;
    }
    const std::uint32_t packet_address = args.packet_address();
    const std::uint32_t dummy = args.read_address();
    if (!tile_to_host_plans_alike(a_tile, a_address, a_host, a_bytes, b_tile, b_address, b_host,
                                  b_bytes)) {
      ++apart;
      continue;
    }
    SCOPED_TRACE(::testing::Message()
                 << "tiles " << a_tile << ", " << b_tile << std::hex << ", tile address 0x"
                 << a_address << ", host offsets 0x" << a_host << ", 0x" << b_host << ", bytes 0x"
                 << a_bytes << ", packet address 0x" << packet_address);
    ASSERT_EQ(
        measure_tile_to_host_program(a_tile, a_address, a_host, a_bytes, packet_address, dummy),
        measure_tile_to_host_program(b_tile, b_address, b_host, b_bytes, packet_address, dummy));
    ASSERT_EQ(measure_tile_to_host_source_program({a_tile, a_address, a_host, a_bytes},
                                                  {packet_address, dummy}),
              measure_tile_to_host_source_program({b_tile, b_address, b_host, b_bytes},
                                                  {packet_address, dummy}));
    ASSERT_EQ(count_tile_to_host_packets(a_tile, a_address, a_host, a_bytes),
              count_tile_to_host_packets(b_tile, b_address, b_host, b_bytes));
    ++alike;
  }
  EXPECT_GT(alike, 3000);
  EXPECT_GT(apart, 3000);
}

// The whole-run form of the single-packet test: every page piece of every short stretch of a run
// that short_stretches_are_single_packets accepts is one packet (is_single_host_to_tile_transfer),
// on runs near the window's ends, the last tile a host-read header names, off the grid, at host
// offsets near page ends and the end of 32 bits. (It is sufficient, not exact: it asks the window
// for the address one Long unit before a stretch's end even where no piece starts there.)
TEST(TransferShape, ShortStretchesAreSinglePacketsAsEachPieceIs) {
  EdgeArguments args(0x5EED0104);
  int accepted = 0;
  int refused = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::uint32_t bytes = args.pick(0, 9) == 0 ? args.pick(0, 1100) : 64 * args.pick(1, 16);
    const std::uint32_t count = args.pick(1, 6);
    const std::uint32_t first_host = args.pick(0, 1)
                                         ? (args.host_offset() & ~63u)
                                         : 0xFFFFFFFFu - bytes * count - 64 * args.pick(0, 2);
    std::uint32_t largest_tile = 0;
    bool on_grid = true;
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t highest = 0;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> stretches;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint16_t tile =
          args.pick(0, 3) ? static_cast<std::uint16_t>(args.pick(0, 2047)) : args.tile();
      const std::uint32_t address = args.read_address() - (args.pick(0, 3) ? 0 : bytes);
      stretches.emplace_back(tile, address);
      largest_tile = std::max<std::uint32_t>(largest_tile, tile);
      on_grid = on_grid && on_window_grid(address);
      lowest = std::min(lowest, address);
      highest = std::max(highest, address);
    }
    const bool short_run = is_short_stretch_size(bytes) && first_host % 64 == 0 &&
                           std::uint64_t{first_host} + std::uint64_t{bytes} * count <= 0xFFFFFFFFu;
    if (!short_run) {
      continue;
    }
    const bool single =
        short_stretches_are_single_packets(largest_tile, on_grid, lowest, highest, bytes);
    bool every_piece = true;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto [tile, address] = stretches[i];
      cut_at_pages(first_host + i * bytes, bytes, HOST_PAGE_BYTES, [&](const PagePiece& piece) {
        every_piece =
            every_piece && is_single_host_to_tile_transfer(
                               tile, address + static_cast<std::uint32_t>(piece.distance),
                               piece.page * HOST_PAGE_BYTES + piece.page_offset, piece.bytes);
      });
    }
    SCOPED_TRACE(::testing::Message()
                 << "bytes " << bytes << ", count " << count << std::hex << ", first host offset 0x"
                 << first_host << ", tiles up to " << std::dec << largest_tile << std::hex
                 << ", addresses 0x" << lowest << "..0x" << highest);
    if (single) {
      ASSERT_TRUE(every_piece);
      ++accepted;
    } else {
      ++refused;
    }
  }
  EXPECT_GT(accepted, 300);
  EXPECT_GT(refused, 1000);
}

// Where the sends of a tile-to-host program stop reaching: the xreq pair after n + 1 pairs, and
// the data send of the last packet, which reads from 0xFFFFC at most.
TEST(ProgramSizes, TileToHostReachOfTheSends) {
  constexpr std::uint32_t DUMMY = 0x50020;
  // Three packets of 256 bytes: the xreq pair lies 32 bytes above the packet address.
  EXPECT_EQ(measure_tile_to_host_program(0, 0, 0, 768, 0xFFFD8, DUMMY),
            (ProgramSize{17 + 2 * 3, 4 + 2 * 3}));
  EXPECT_EQ(measure_tile_to_host_program(0, 0, 0, 768, 0xFFFE0, DUMMY), SEND_ERROR);
  EXPECT_EQ(measure_tile_to_host_program(0, 0xFFFFC, 0, 4, 0x50160, DUMMY),
            (ProgramSize{17 + 2, 4 + 2}));
  EXPECT_EQ(measure_tile_to_host_program(0, 0x100000, 0, 4, 0x50160, DUMMY), SEND_ERROR);
  EXPECT_EQ(measure_tile_to_host_program(0, 0xFFF00, 0, 260, 0x50160, DUMMY), SEND_ERROR);
  // The close header of a tile above 2047 cannot be encoded.
  EXPECT_EQ(measure_tile_to_host_program(2048, 0x40000, 0, 4, 0x50160, DUMMY), HOST_PACKET);
}

}  // namespace
}  // namespace vorelk_exchange
