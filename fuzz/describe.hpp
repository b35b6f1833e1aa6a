#pragma once

// Short descriptions of the values the targets check, for the report of a failed check.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz_support {

// "name(tile, 0xtile_address, host_offset, bytes)" the way a call of a planner reads.
inline std::string describe_transfer(const char* name, std::uint16_t tile,
                                     std::uint32_t tile_address, std::uint32_t host_offset,
                                     std::uint32_t bytes) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%s(tile %u, tile address 0x%" PRIx32 ", host offset 0x%" PRIx32 ", %" PRIu32
                " bytes)",
                name, unsigned{tile}, tile_address, host_offset, bytes);
  return text;
}

// "packet address 0x..., command address 0x..., zero read address 0x...".
inline std::string describe_addresses(std::uint32_t packet_address, std::uint32_t command_address,
                                      std::uint32_t zero_read_address) {
  char text[160];
  std::snprintf(text, sizeof text,
                "packet address 0x%" PRIx32 ", command address 0x%" PRIx32
                ", zero read address 0x%" PRIx32,
                packet_address, command_address, zero_read_address);
  return text;
}

}  // namespace fuzz_support
