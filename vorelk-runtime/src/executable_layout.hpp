#pragma once

// The two stages of building a host layout: laying host memory out and planning the transfers,
// then proving that every transfer can be performed, so that no layout is returned whose
// programs could never be assembled.

#include <expected>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// The layout of the graph's host inputs and outputs, without the proof that its transfers can be
// assembled.
[[nodiscard]] std::expected<HostLayout, RuntimeError> lay_out_host_memory(
    const ExecutableGraph& graph);

// For a layout that lay_out_host_memory made: succeeds when the complete program of every
// transfer of `layout` assembles at HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS and
// HOST_ZERO_READ_ADDRESS; otherwise fails with the error that assembling gives for the first
// transfer in layout order (`inputs`, then `outputs`) that does not. Nothing is assembled: each
// transfer costs constant time.
[[nodiscard]] std::expected<void, RuntimeError> check_transfers_assemble(const HostLayout& layout);

}  // namespace vorelk_runtime::detail
