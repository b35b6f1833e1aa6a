#pragma once

// The host layout of a compiled graph: where every byte of its host inputs and host outputs
// lives in host memory, the command page behind the data pages, the transfers the device
// performs, and the protocol record that maps the call's files onto host pages.

#include <cstdint>
#include <expected>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime {

// Host offset at which each direction's first binding may start: the first 64 bytes of page 0
// belong to no binding.
inline constexpr std::uint32_t HOST_DATA_START = 64;

// Lays out the graph's host inputs and host outputs. The first failure ends the build. A layout
// is returned only when every transfer of it can be performed: its complete program assembles at
// FIXED_HOST_TILE_ADDRESSES, and every tile byte it reads or writes lies below the reach of a
// send, vorelk_exchange::SEND_ADDRESS_END (beyond it, the exchange's HostPacket error).
// Otherwise the error is that of the first transfer that cannot, inputs before outputs.
[[nodiscard]] std::expected<HostLayout, RuntimeError> build_host_layout(
    const ExecutableGraph& graph);

}  // namespace vorelk_runtime
