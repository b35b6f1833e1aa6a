#include "vorelk/exchange/plan_refusal.hpp"

#include <limits>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

constexpr std::uint64_t U32_END = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;

// The tests both planners make before they cut: a byte count and offsets on the word grid, and
// a tile address on the direction's grid.
std::optional<PlanRefusal> argument_refusal(std::uint32_t tile_address, std::uint32_t host_offset,
                                            std::uint32_t bytes, std::uint32_t address_unit) {
  const auto refuse = [&](PlanRule rule) {
    return PlanRefusal{rule, std::nullopt, tile_address, host_offset, bytes};
  };
  if (bytes == 0) {
    return refuse(PlanRule::NoBytes);
  }
  if (bytes % BYTES_PER_WORD != 0) {
    return refuse(PlanRule::BytesOffWordGrid);
  }
  if (tile_address % address_unit != 0) {
    return refuse(PlanRule::TileAddressOffGrid);
  }
  if (host_offset % BYTES_PER_WORD != 0) {
    return refuse(PlanRule::HostOffsetOffWordGrid);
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

// A packet's header names a Short packet's host offset only below the Short reach, and neither
// side of a packet may pass 32 bits.
std::optional<PlanRule> reach_rule(std::uint32_t tile_address, std::uint32_t host_offset,
                                   std::uint32_t bytes) {
  if (bytes < LONG_PACKET_MIN_BYTES && host_offset >= SHORT_HOST_OFFSET_END) {
    return PlanRule::ShortBeyondReach;
  }
  if (std::uint64_t{tile_address} + bytes >= U32_END) {
    return PlanRule::TileEndPast32Bits;
  }
  if (std::uint64_t{host_offset} + bytes >= U32_END) {
    return PlanRule::HostEndPast32Bits;
  }
  return std::nullopt;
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
