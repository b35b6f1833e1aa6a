#pragma once

// The executor of one program as a whole run uses it: instruction words decoded through a cache of
// the words decoded before.

#include <cstddef>
#include <expected>
#include <span>

#include "host_port.hpp"
#include "instruction_cache.hpp"
#include "vorelk/device/program_executor.hpp"

namespace vorelk_device::detail {

// Runs `program` as vorelk_device::execute_program does; its instruction words are decoded
// through `cache` when one is given, else each by decode_instruction, and the observer is not
// told of packet data that lies wholly inside `unobserved`.
[[nodiscard]] std::expected<ProgramTrace, DeviceError> execute_program(
    const vorelk_exchange::TileToHostProgram& program, ProgramPlacement at, DeviceMemory& tiles,
    std::span<std::byte> host, WriteObserver* observer, InstructionCache* cache,
    HostRange unobserved);

}  // namespace vorelk_device::detail
