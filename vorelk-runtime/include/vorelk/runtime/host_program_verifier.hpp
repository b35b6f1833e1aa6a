#pragma once

// An independent check of an assembled tile program: it replays the program as the tile would
// and compares the packet stream with what the program of that transfer in that role must do.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime {

// Succeeds when `program`, with its packet words at `packet_address`, performs `transfer` in
// `role` exactly as the program of that role does, given the command address of a command read
// and the zero-read address that closes a to-host program. Otherwise fails with the first
// problem found, naming the instruction index or packet word index, e.g.
// "instruction 12: data send reads 16 words from 0x53100, the header announced 15".
// It trusts nothing: it decodes every word and never calls the planner or an assembler.
[[nodiscard]] std::expected<void, RuntimeError> verify_host_program(
    const vorelk_exchange::TileToHostProgram& program, const HostTransfer& transfer,
    HostProgramRole role, std::uint32_t packet_address, std::uint32_t command_address,
    std::uint32_t zero_read_address);

// The same, with the three addresses named.
[[nodiscard]] inline std::expected<void, RuntimeError> verify_host_program(
    const vorelk_exchange::TileToHostProgram& program, const HostTransfer& transfer,
    HostProgramRole role, const HostTileAddresses& at) {
  return verify_host_program(program, transfer, role, at.packet_address, at.command_address,
                             at.zero_read_address);
}

}  // namespace vorelk_runtime
