#pragma once

// The bytes of packet words that the program of a transfer in a role places at its packet
// address, found without assembling it.

#include <cstdint>
#include <expected>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {

// What assemble_host_program(transfer, role, at) gives as packet_words.size() * 4, in constant
// time, or the same error.
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> program_packet_bytes(
    const HostTransfer& transfer, HostProgramRole role, const HostTileAddresses& at);

}  // namespace vorelk_runtime::detail
