#pragma once

// The host layout written as its rules read, one step after another with every check in its
// place: the reference that the fast layout is compared with in the tests, the layout fuzz
// target and the benchmarks, and the layout the fast builder hands a graph to when it cannot
// prove that the graph lays out.

#include <expected>

#include "layout/layout_refusal.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// The layout of the graph's host inputs and outputs, or the first failure in the order of its
// steps: sizing the inputs, then the outputs, the command page, laying out and planning the
// inputs, then the outputs, and the phase count. Each region slice's host slices are appended
// by append_host_slices and its transfers planned by the exchange's planner.
[[nodiscard]] std::expected<HostLayout, RuntimeError> plain_host_memory_layout(
    const ExecutableGraph& graph);

// plain_host_memory_layout, with its failure as the step that meets it knows it: the rule, the
// binding and region slice, and the numbers. Its `error` is plain_host_memory_layout's error.
[[nodiscard]] std::expected<HostLayout, LayoutRefusal> located_plain_host_memory_layout(
    const ExecutableGraph& graph);

// Succeeds when the complete program of every transfer of `layout` assembles at
// HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS and HOST_ZERO_READ_ADDRESS and the transfer lies
// within a send's reach; otherwise fails with the error of the first transfer in layout order
// (`inputs`, then `outputs`) that does not: its assembly error, else the reach's. Every program
// is assembled.
[[nodiscard]] std::expected<void, RuntimeError> plain_check_transfers_assemble(
    const HostLayout& layout);

// build_host_layout, plainly: plain_host_memory_layout, then plain_check_transfers_assemble.
[[nodiscard]] std::expected<HostLayout, RuntimeError> plain_host_layout(
    const ExecutableGraph& graph);

}  // namespace vorelk_runtime::detail
