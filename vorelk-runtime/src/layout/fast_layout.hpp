#pragma once

// The layout the builder returns: each binding classified in the walk that sizes it, every
// sequence reserved for its exact count, and each binding laid out by the kernel of its kind.

#include <expected>

#include "layout/layout_refusal.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// What plain_host_memory_layout(graph) gives, with every sequence's capacity equal to its size.
// A graph that the classification cannot prove plannable is handed to plain_host_memory_layout,
// which then reports its first failure.
[[nodiscard]] std::expected<HostLayout, RuntimeError> lay_out_host_memory(
    const ExecutableGraph& graph);

// lay_out_host_memory, with its refusal as the step that meets it knows it: what
// located_plain_host_memory_layout(graph) gives, and for a graph that lays out, the layout of
// lay_out_host_memory.
[[nodiscard]] std::expected<HostLayout, LayoutRefusal> located_host_memory_layout(
    const ExecutableGraph& graph);

}  // namespace vorelk_runtime::detail
