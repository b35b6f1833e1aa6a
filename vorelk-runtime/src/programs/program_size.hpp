#pragma once

// The size of a transfer's complete program, or the error that assembling it gives, found
// without assembling it.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// What assemble_host_program(transfer, HostProgramRole::Complete, packet_address,
// command_address, zero_read_address) gives, in constant time: the program's word counts, or
// the same error.
[[nodiscard]] std::expected<vorelk_exchange::ProgramSize, RuntimeError> complete_program_size(
    const HostTransfer& transfer, std::uint32_t packet_address, std::uint32_t command_address,
    std::uint32_t zero_read_address);

}  // namespace vorelk_runtime::detail
