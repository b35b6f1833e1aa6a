#pragma once

// The planning rules that both the closed-form shapes and the packet walk of plan_refusal.cpp
// apply, each stated once: the tests of a transfer's arguments, the 32-bit ends of a span, and
// the reach of a Short packet's host offset.

#include <cstdint>
#include <limits>
#include <optional>

#include "vorelk/exchange/format.hpp"
#include "vorelk/exchange/plan_refusal.hpp"

namespace vorelk_exchange::plan_rules {

// The word grid of the arguments is the unit of a Short packet.
static_assert(SHORT_PACKET_UNIT_BYTES == BYTES_PER_WORD);

// The tests both planners make before they cut: a byte count and a host offset on the word
// grid, and a tile address on the direction's grid (`address_unit`).
[[gnu::always_inline]] constexpr std::optional<PlanRule> argument_rule(std::uint32_t tile_address,
                                                                       std::uint32_t host_offset,
                                                                       std::uint32_t bytes,
                                                                       std::uint32_t address_unit) {
  if (bytes == 0) {
    return PlanRule::NoBytes;
  }
  if (bytes % BYTES_PER_WORD != 0) {
    return PlanRule::BytesOffWordGrid;
  }
  if (tile_address % address_unit != 0) {
    return PlanRule::TileAddressOffGrid;
  }
  if (host_offset % BYTES_PER_WORD != 0) {
    return PlanRule::HostOffsetOffWordGrid;
  }
  return std::nullopt;
}

// Neither side of `bytes` bytes from `tile_address` and `host_offset` may pass 32 bits.
[[gnu::always_inline]] constexpr std::optional<PlanRule> end_rule(std::uint32_t tile_address,
                                                                  std::uint32_t host_offset,
                                                                  std::uint32_t bytes) {
  constexpr std::uint64_t U32_END = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
  if (std::uint64_t{tile_address} + bytes >= U32_END) {
    return PlanRule::TileEndPast32Bits;
  }
  if (std::uint64_t{host_offset} + bytes >= U32_END) {
    return PlanRule::HostEndPast32Bits;
  }
  return std::nullopt;
}

// A Short packet's header names host offsets below SHORT_HOST_OFFSET_END only.
[[gnu::always_inline]] constexpr bool short_reaches(std::uint32_t host_offset) {
  return host_offset < SHORT_HOST_OFFSET_END;
}

}  // namespace vorelk_exchange::plan_rules
