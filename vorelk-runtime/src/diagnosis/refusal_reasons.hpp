#pragma once

// The rule a refused transfer breaks, in words with the numbers. Each function is given a
// transfer that the layout refuses and names the first rule it breaks along the transfer, in
// the order the planner and the assembler test them; the words follow the name of the region
// slice ("host input 'tokens' region slice 3 ").

#include <cstdint>
#include <optional>
#include <string>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime/layout_diagnosis.hpp"

namespace vorelk_runtime::detail {

struct SliceReason {
  RegionSliceField field = RegionSliceField::None;
  std::string words;
  // The packet of the transfer that breaks the rule, counted from 0, where one does.
  std::optional<std::uint64_t> packet;
};

// Lower-case hex with 0x, as every message of the runtime writes addresses.
[[nodiscard]] std::string hex(std::uint64_t value);

// Why plan_host_to_tile refuses the transfer of an input region slice.
[[nodiscard]] SliceReason why_to_tile_refused(std::uint16_t tile, std::uint32_t tile_address,
                                              std::uint32_t host_offset, std::uint32_t bytes);

// Why plan_tile_to_host refuses the transfer of an output region slice.
[[nodiscard]] SliceReason why_to_host_refused(std::uint16_t tile, std::uint32_t tile_address,
                                              std::uint32_t host_offset, std::uint32_t bytes);

// Why the complete program of a planned to-host transfer does not assemble with its packet
// words at `packet_address`, given the error assembling it gives.
[[nodiscard]] SliceReason why_to_host_program_refused(
    const vorelk_exchange::ExchangeError& error, std::uint16_t tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t packet_address);

// Why an output region slice whose program assembles is refused for the tile bytes it reads,
// some of which lie at or past the end of a send's reach.
[[nodiscard]] SliceReason why_past_send_reach(std::uint32_t tile_address, std::uint32_t bytes);

// Why an output region slice is refused at its program: its tile bytes reach past a send's
// reach (`past_send_reach`), or its complete program at the fixed addresses does not assemble,
// with `program_error` the exchange's error where assembling gives one.
[[nodiscard]] SliceReason why_output_program_refused(
    bool past_send_reach, const vorelk_exchange::ExchangeError* program_error,
    const HostTransfer& output);

// Why a region slice placed at `host_offset` is refused where `error` is not the planner's: its
// host offset, tile or byte count does not narrow, or it lies past the end of its direction's
// file.
[[nodiscard]] SliceReason why_placing_refused(const RuntimeError& error,
                                              const vorelk_package::RegionSlice& region,
                                              std::uint64_t host_offset);

// Why the command read of a command page at `host_offset` does not assemble.
[[nodiscard]] std::string why_command_read_refused(std::uint32_t host_offset);

}  // namespace vorelk_runtime::detail
