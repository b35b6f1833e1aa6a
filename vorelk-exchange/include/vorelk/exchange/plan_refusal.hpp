#pragma once

// The rules that the host transfer planners apply, each named once: the first rule a transfer
// breaks, with the packet that breaks it and that packet's numbers, in the order the planners
// and the packet headers test them. The planners' shapes decide the same in closed form; these
// functions walk the packets one by one, so that whoever explains a refusal explains the rule
// that the planner applied and no restatement of it.

#include <cstdint>
#include <optional>

#include "vorelk/exchange/error.hpp"

namespace vorelk_exchange {

enum class PlanRule : std::uint8_t {
  NoBytes,                   // a transfer moves at least one word
  BytesOffWordGrid,          // the byte count is a multiple of BYTES_PER_WORD
  TileAddressOffGrid,        // the tile address is on the direction's grid (32 bytes to the tile,
                             // a word to the host)
  HostOffsetOffWordGrid,     // the host offset is a multiple of BYTES_PER_WORD
  TileAboveHostHeader,       // the tile is at most MAX_HOST_TILE, the highest a host packet names
  TileAboveHostReadHeader,   // a host-to-tile header names tiles up to MAX_HOST_READ_TILE
  FirstPacketOutsideWindow,  // the first host-to-tile packet starts in the host-read window
  PacketOffWindowGrid,       // every host-to-tile packet starts on the window's 32-byte grid
  PacketPastWindow,          // every later host-to-tile packet starts in the window too
  ShortBeyondReach,          // a Short packet lies below SHORT_HOST_OFFSET_END
  TileEndPast32Bits,         // the packet's tile bytes end within 32 bits
  HostEndPast32Bits,         // the packet's host bytes end within 32 bits
};

// The rule a transfer breaks first. The tests of the whole transfer's arguments name no packet
// and carry the transfer's numbers; the rest name the packet (counted from 0) and carry its
// tile address, host offset and byte count.
struct PlanRefusal {
  PlanRule rule;
  std::optional<std::uint64_t> packet;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;

  friend bool operator==(const PlanRefusal&, const PlanRefusal&) = default;
};

// The first rule plan_host_to_tile applies that the transfer breaks, or nullopt when it plans.
[[nodiscard]] std::optional<PlanRefusal> host_to_tile_refusal(std::uint16_t physical_tile,
                                                              std::uint32_t tile_address,
                                                              std::uint32_t host_offset,
                                                              std::uint32_t bytes);

// The first rule plan_tile_to_host applies that the transfer breaks, or nullopt when it plans.
[[nodiscard]] std::optional<PlanRefusal> tile_to_host_refusal(std::uint16_t physical_tile,
                                                              std::uint32_t tile_address,
                                                              std::uint32_t host_offset,
                                                              std::uint32_t bytes);

// The error a planner gives for a refusal: every rule of planning is a host packet's.
[[nodiscard]] constexpr ExchangeError plan_error(const PlanRefusal&) {
  return ExchangeError::host_packet();
}

}  // namespace vorelk_exchange
