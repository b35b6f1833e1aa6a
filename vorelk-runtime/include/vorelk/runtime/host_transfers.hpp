#pragma once

// The device transfers of a host layout that do not come from a binding: the read of the host
// command word.

#include <cstdint>
#include <expected>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime {

// The transfer that reads the 4-byte host command word at `host_offset` into tile 0 at
// HOST_COMMAND_ADDRESS. It never fails.
[[nodiscard]] std::expected<HostTransfer, RuntimeError> command_read_transfer(
    std::uint32_t host_offset);

}  // namespace vorelk_runtime
