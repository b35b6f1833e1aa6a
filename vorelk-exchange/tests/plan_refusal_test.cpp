/*
 * Checks that a refused transfer is explained by the right rule, packet and numbers. The random
 * test holds each refusal against the planners, the closed-form shapes and the step-by-step
 * reference planner, which has to stop at the packet the refusal names. The table test then fixes
 * the rule and packet for transfers chosen at the limits. A refusal of the arguments as a whole
 * carries no packet, while one met during cutting carries the packet's index, counted from 0.
 */
#include "vorelk/exchange/plan_refusal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>

#include "edge_arguments.hpp"
#include "reference_planner.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

using enum PlanRule;

struct Transfer {
  bool to_tile;
  std::uint16_t tile;
  std::uint32_t tile_address, host_offset, bytes;
};

// Address, offset and byte count are printed in hex; the closing std::dec keeps that from leaking
// into later output on the same stream.
std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  return out << (t.to_tile ? "to tile (" : "to host (") << t.tile << ", 0x" << std::hex
             << t.tile_address << ", 0x" << t.host_offset << ", 0x" << t.bytes << std::dec << ")";
}

std::optional<PlanRefusal> refusal_of(const Transfer& t) {
  return t.to_tile ? host_to_tile_refusal(t.tile, t.tile_address, t.host_offset, t.bytes)
                   : tile_to_host_refusal(t.tile, t.tile_address, t.host_offset, t.bytes);
}

// The plain planner, counting the packets it hands over before it stops.
std::expected<void, ExchangeError> plain_plan(const Transfer& t, std::uint64_t& handed) {
  // The sink runs only for packets whose header was built, so `handed` is also the index of a
  // packet whose header is refused.
  const auto sink = [&handed](const HostTransferChunk&) { ++handed; };
  if (t.to_tile) {
    return reference::plan_host_transfer_each(
        t.tile_address, t.host_offset, t.bytes, HOST_TO_TILE_LONG_MAX_BYTES,
        [&t](std::uint32_t at, std::uint32_t host, std::uint32_t count) {
          return host_to_tile_packet(t.tile, at, host, count);
        },
        sink);
  }
  // The header towards the host holds no tile address, so this builder ignores its first argument.
  return reference::plan_host_transfer_each(
      t.tile_address, t.host_offset, t.bytes, TILE_TO_HOST_LONG_MAX_BYTES,
      [&t](std::uint32_t, std::uint32_t host, std::uint32_t count) {
        return tile_to_host_packet(t.tile, host, count);
      },
      sink);
}

// These rules judge the transfer before it is cut, so their refusals have no packet. A new rule of
// this kind has to be listed here too, or the random test will demand a packet index from it.
bool is_argument_rule(PlanRule rule) {
  return rule == NoBytes || rule == BytesOffWordGrid || rule == TileAddressOffGrid ||
         rule == HostOffsetOffWordGrid;
}

// Over transfers at and around every rule's boundary: the planners refuse exactly the transfers
// that have a refusal, with its error; its packet is the one where the plain planner stops (a
// header refused before the packet is handed over, an end past 32 bits after), and it carries
// that packet's numbers.
TEST(PlanRefusal, NamesThePacketWhereEveryPlannerStops) {
  test_support::EdgeArguments edges(0x2EF05A1);
  for (int i = 0; i < 200000; ++i) {
    const Transfer t{edges.pick(0, 1) == 0, edges.tile(), edges.tile_address(), edges.host_offset(),
                     edges.bytes()};
    SCOPED_TRACE(::testing::Message() << t);
    const auto refusal = refusal_of(t);
    const auto planned = t.to_tile
                             ? plan_host_to_tile(t.tile, t.tile_address, t.host_offset, t.bytes)
                             : plan_tile_to_host(t.tile, t.tile_address, t.host_offset, t.bytes);
    const auto shape = t.to_tile
                           ? host_to_tile_shape(t.tile, t.tile_address, t.host_offset, t.bytes)
                           : tile_to_host_shape(t.tile, t.tile_address, t.host_offset, t.bytes);
    // Both results have to agree with the refusal before going on: reading planned.error() below
    // is undefined if the plan holds a value.
    ASSERT_EQ(planned.has_value(), !refusal.has_value());
    ASSERT_EQ(shape.has_value(), !refusal.has_value());
    if (!refusal) {
      continue;
    }
    ASSERT_EQ(planned.error(), plan_error(*refusal));
    if (is_argument_rule(refusal->rule)) {
      ASSERT_EQ(refusal->packet, std::nullopt);
      ASSERT_EQ(refusal->tile_address, t.tile_address);
      ASSERT_EQ(refusal->host_offset, t.host_offset);
      ASSERT_EQ(refusal->bytes, t.bytes);
      continue;
    }
    std::uint64_t handed = 0;
    std::uint32_t at = t.tile_address, host = t.host_offset, remaining = t.bytes;
    // A refused header at packet 2 means packets 0 and 1 were handed over, so `handed` is 2. An
    // end past 32 bits at packet 0 is noticed only after that packet was handed over, so `handed`
    // is 1.
    const bool advance = refusal->rule == TileEndPast32Bits || refusal->rule == HostEndPast32Bits;
    ASSERT_FALSE(plain_plan(t, handed).has_value());
    ASSERT_TRUE(refusal->packet.has_value());
    ASSERT_EQ(handed, *refusal->packet + (advance ? 1 : 0));
    // Cuts the packets before the refused one again to find where it starts. The 32-bit sums can't
    // wrap, because an earlier packet whose end passed 32 bits would have been the refused one.
    for (std::uint64_t packet = 0; packet < *refusal->packet; ++packet) {
      const std::uint32_t count = next_packet_bytes(
          host, remaining, t.to_tile ? HOST_TO_TILE_LONG_MAX_BYTES : TILE_TO_HOST_LONG_MAX_BYTES);
      at += count;
      host += count;
      remaining -= count;
    }
    ASSERT_EQ(refusal->tile_address, at);
    ASSERT_EQ(refusal->host_offset, host);
    // The refusal gives the size of the packet that failed, not all the bytes still to be sent.
    ASSERT_EQ(refusal->bytes, next_packet_bytes(host, remaining,
                                                t.to_tile ? HOST_TO_TILE_LONG_MAX_BYTES
                                                          : TILE_TO_HOST_LONG_MAX_BYTES));
  }
}

// One transfer at each rule's boundary, in the order the rules are tested: the first rule
// broken wins, and the rule just inside the boundary holds.
TEST(PlanRefusal, NamesTheFirstRuleBroken) {
  constexpr std::uint32_t WINDOW = EXCHANGE_ADDRESS_BASE;
  constexpr auto REACH = static_cast<std::uint32_t>(SHORT_HOST_OFFSET_END);
  // The two tiles are the first beyond each header kind, 4096 and 2048.
  constexpr auto ABOVE_HOST = static_cast<std::uint16_t>(MAX_HOST_TILE + 1);
  constexpr auto ABOVE_READ = static_cast<std::uint16_t>(MAX_HOST_READ_TILE + 1);
  struct Case {
    Transfer transfer;
    std::optional<PlanRule> rule;
    std::optional<std::uint64_t> packet;
  };
  // In the row with packet 127, 4092 bytes lie before the page end: 126 packets of 32 and one of
  // 60, numbered 0 to 126. Packet 127 then starts 28 bytes past the window's end. In the row from
  // REACH - 32, a Short packet of 32 and a Long one of 64 pass, and the last 4 bytes need a Short
  // packet beyond the reach, so packet 2 fails. An end of exactly 2^32 already counts as past 32
  // bits: 0xFFFFFFFC + 4 is refused and 0xFFFFFFF8 + 4 is not.
  const Case cases[] = {
      {{true, 0, WINDOW, 0, 0}, NoBytes, std::nullopt},
      {{false, 0, 1, 2, 0}, NoBytes, std::nullopt},
      {{true, 0, WINDOW + 1, 2, 6}, BytesOffWordGrid, std::nullopt},
      {{true, 0, WINDOW + 4, 2, 4}, TileAddressOffGrid, std::nullopt},
      {{false, 0, WINDOW + 4, 0, 4}, std::nullopt, std::nullopt},
      {{false, 0, 2, 2, 4}, TileAddressOffGrid, std::nullopt},
      {{false, 0, 4, 2, 4}, HostOffsetOffWordGrid, std::nullopt},
      {{false, MAX_HOST_TILE, 4, 4, 4}, std::nullopt, std::nullopt},
      {{false, ABOVE_HOST, 4, 4, 4}, TileAboveHostHeader, 0},
      {{true, ABOVE_HOST, WINDOW, 0, 4}, TileAboveHostHeader, 0},
      {{true, MAX_HOST_READ_TILE, WINDOW, 0, 4}, std::nullopt, std::nullopt},
      {{true, ABOVE_READ, WINDOW, 0, 4}, TileAboveHostReadHeader, 0},
      {{true, 0, WINDOW - 32, 0, 4}, FirstPacketOutsideWindow, 0},
      {{true, 0, EXCHANGE_ADDRESS_END - 32, 0, 32}, std::nullopt, std::nullopt},
      {{true, 0, EXCHANGE_ADDRESS_END, 0, 4}, FirstPacketOutsideWindow, 0},
      {{true, 0, EXCHANGE_ADDRESS_END - 32, 32, 64}, PacketPastWindow, 1},
      {{true, 0, WINDOW, HOST_PAGE_BYTES - 4, 8}, PacketOffWindowGrid, 1},
      {{true, 0, WINDOW, HOST_PAGE_BYTES - 32, 64}, std::nullopt, std::nullopt},
      // The first packet of the second page starts both off the grid and past the window.
      {{true, 0, EXCHANGE_ADDRESS_END - 4064, 4, HOST_PAGE_BYTES}, PacketOffWindowGrid, 127},
      {{false, 0, 0, REACH - 4, 4}, std::nullopt, std::nullopt},
      {{false, 0, 0, REACH, 4}, ShortBeyondReach, 0},
      {{false, 0, 0, REACH, LONG_PACKET_MIN_BYTES}, std::nullopt, std::nullopt},
      {{false, 0, 0, REACH - 32, 100}, ShortBeyondReach, 2},
      {{false, 0, 0xFFFFFFF8, 0, 4}, std::nullopt, std::nullopt},
      {{false, 0, 0xFFFFFFFC, 0, 4}, TileEndPast32Bits, 0},
      {{false, 0, 0, 0xFFFFFFC0, 64}, HostEndPast32Bits, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.transfer);
    const auto refusal = refusal_of(c.transfer);
    EXPECT_EQ(refusal.has_value(), c.rule.has_value());
    // A mismatch was already reported above; this guard only keeps an empty optional from being
    // read, and the loop goes on to the remaining rows.
    if (refusal && c.rule) {
      EXPECT_EQ(refusal->rule, *c.rule);
      EXPECT_EQ(refusal->packet, c.packet);
    }
  }
}

}  // namespace
}  // namespace vorelk_exchange
