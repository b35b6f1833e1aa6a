/*
 * Explains why a host transfer cannot be planned, by naming the broken rule and the bytes that
 * break it. Each direction first tests the arguments as a whole, then walks the packets in order
 * with its own per-packet rules and stops at the first one broken. An empty result means that no
 * rule was broken. Nothing is stored between calls, and the walk takes time in proportion to the
 * packets it passes.
 */
#include "vorelk/exchange/plan_refusal.hpp"

#include "plan_rules.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

// The tests both planners make before they cut.
std::optional<PlanRefusal> argument_refusal(std::uint32_t tile_address, std::uint32_t host_offset,
                                            std::uint32_t bytes, std::uint32_t address_unit) {
  if (const auto rule = plan_rules::argument_rule(tile_address, host_offset, bytes, address_unit)) {
    // With no packet index, the refusal describes the whole transfer, so its addresses and byte
    // count are the caller's own.
    return PlanRefusal{*rule, std::nullopt, tile_address, host_offset, bytes};
  }
  return std::nullopt;
}

// Walks the packets of a transfer as the planner cuts them, handing each (index, tile address,
// host offset, bytes) to `rule_broken`, and gives the first refusal it finds.
template <class RuleBroken>
std::optional<PlanRefusal> first_packet_refusal(std::uint32_t tile_address,
                                                std::uint32_t host_offset, std::uint32_t bytes,
                                                std::uint32_t long_max_bytes,
                                                RuleBroken rule_broken) {
  // The 64-bit sums cannot wrap. Narrowing them loses nothing, because both callers' rules end in
  // reach_rule, which refuses a packet ending at 2^32 or beyond before the walk advances.
  std::uint64_t tile = tile_address;
  std::uint64_t host = host_offset;
  std::uint32_t remaining = bytes;
  for (std::uint64_t packet = 0; remaining != 0; ++packet) {
    const auto at = static_cast<std::uint32_t>(tile);
    const auto from = static_cast<std::uint32_t>(host);
    const std::uint32_t count = next_packet_bytes(from, remaining, long_max_bytes);
    if (const std::optional<PlanRule> rule = rule_broken(packet, at, from, count)) {
      return PlanRefusal{*rule, packet, at, from, count};
    }
    tile += count;
    host += count;
    remaining -= count;
  }
  return std::nullopt;
}

// A packet's header names a Short packet's host offset only within the Short reach, and
// neither side of a packet may pass 32 bits.
std::optional<PlanRule> reach_rule(std::uint32_t tile_address, std::uint32_t host_offset,
                                   std::uint32_t bytes) {
  // Long packets skip this test, so a high host offset can pass for them and still be refused for
  // a short remainder at the end.
  if (bytes < LONG_PACKET_MIN_BYTES && !plan_rules::short_reaches(host_offset)) {
    return PlanRule::ShortBeyondReach;
  }
  // An end of exactly 2^32 is refused too: 4 bytes at 0xFFFFFFFC fail, while 4 bytes at 0xFFFFFFF8
  // pass.
  return plan_rules::end_rule(tile_address, host_offset, bytes);
}

}  // namespace

std::optional<PlanRefusal> host_to_tile_refusal(std::uint16_t physical_tile,
                                                std::uint32_t tile_address,
                                                std::uint32_t host_offset, std::uint32_t bytes) {
  if (auto refusal =
          argument_refusal(tile_address, host_offset, bytes, EXCHANGE_ADDRESS_UNIT_BYTES)) {
    return refusal;
  }
  const auto rule_broken = [physical_tile](std::uint64_t packet, std::uint32_t at,
                                           std::uint32_t host,
                                           std::uint32_t count) -> std::optional<PlanRule> {
    // The tile is the same for every packet, so a bad one is reported at packet 0, and only once
    // the arguments have passed.
    if (physical_tile > MAX_HOST_TILE) {
      return PlanRule::TileAboveHostHeader;
    }
    if (physical_tile > MAX_HOST_READ_TILE) {
      return PlanRule::TileAboveHostReadHeader;
    }
    if (packet == 0 && !starts_in_window(at)) {
      return PlanRule::FirstPacketOutsideWindow;
    }
    if (!on_window_grid(at)) {
      return PlanRule::PacketOffWindowGrid;
    }
    // Packet 0 has already passed this test above, so only a later packet that has run out of the
    // window gets here.
    if (!starts_in_window(at)) {
      return PlanRule::PacketPastWindow;
    }
    return reach_rule(at, host, count);
  };
  return first_packet_refusal(tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
                              rule_broken);
}

std::optional<PlanRefusal> tile_to_host_refusal(std::uint16_t physical_tile,
                                                std::uint32_t tile_address,
                                                std::uint32_t host_offset, std::uint32_t bytes) {
  if (auto refusal = argument_refusal(tile_address, host_offset, bytes, BYTES_PER_WORD)) {
    return refusal;
  }
  // No window or grid test applies in this direction, so the packet index is unused.
  const auto rule_broken = [physical_tile](std::uint64_t, std::uint32_t at, std::uint32_t host,
                                           std::uint32_t count) -> std::optional<PlanRule> {
    if (physical_tile > MAX_HOST_TILE) {
      return PlanRule::TileAboveHostHeader;
    }
    return reach_rule(at, host, count);
  };
  return first_packet_refusal(tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
                              rule_broken);
}

}  // namespace vorelk_exchange
