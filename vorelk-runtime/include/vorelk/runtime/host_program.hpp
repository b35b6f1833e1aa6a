#pragma once

// The tile program of one host transfer in one role, and the size of the packet words of a
// transfer's complete program.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_transfers.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime {

// A byte count: the packet words of a to-host transfer's complete program must exceed it.
inline constexpr std::uint32_t HOST_PACKET_ALIGNMENT = 32;

// Assembles the program of `transfer` in `role`, with its packet words at `packet_address`.
// `command_address` receives the command word of a command read; `zero_read_address` is named
// by the zero-byte read that closes a to-host program in the complete and source roles. A
// command read has only the complete role: the others fail with "host program role does not
// match transfer direction". Errors of the exchange encoding pass through unchanged.
[[nodiscard]] std::expected<vorelk_exchange::TileToHostProgram, RuntimeError> assemble_host_program(
    HostTransfer transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address);

// The same, into `program`, whose vectors keep their storage where the program's shape allows (the
// to-tile programs in the complete and receiver roles, every program of an input-heavy run but
// the command read): a run that assembles many programs reuses one. On an error `program` is
// left in no particular state.
[[nodiscard]] std::expected<void, RuntimeError> assemble_host_program_into(
    const HostTransfer& transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address,
    vorelk_exchange::TileToHostProgram& program);

// The same, with the three addresses named.
[[nodiscard]] inline std::expected<vorelk_exchange::TileToHostProgram, RuntimeError>
assemble_host_program(const HostTransfer& transfer, HostProgramRole role,
                      const HostTileAddresses& at) {
  return assemble_host_program(transfer, role, at.packet_address, at.command_address,
                               at.zero_read_address);
}

// The byte size of the packet words of the transfer's complete program, assembled at
// HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS and HOST_ZERO_READ_ADDRESS.
[[nodiscard]] std::expected<std::uint64_t, RuntimeError> host_packet_size(
    const HostTransfer& transfer);

}  // namespace vorelk_runtime
