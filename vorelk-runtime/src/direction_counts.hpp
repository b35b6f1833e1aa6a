#pragma once

// Sizing one direction's bindings, with the errors host_bindings_end gives, and counting on the
// way the host slices and transfers the layout will hold for them, so that the builder reserves
// each sequence exactly once before it fills it. Placement is the builder's: a binding at host
// offset `page_base` (a multiple of HOST_BINDING_ALIGNMENT), its region slice at
// page_base + file_offset.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vorelk/package.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// What one direction's layout will hold.
struct DirectionCounts {
  std::size_t slices = 0;
  std::size_t transfers = 0;
};

// A direction sized and counted: the end of its bindings, each binding's size, and its counts.
// The counts are exact for a build that succeeds; for one that fails they only bound what is
// reserved. A binding of common region slices adds at most two records per slice and one per
// page crossing; counting stops at the first other binding with a region slice that certainly
// makes the build fail (one that is empty or whose tile does not narrow, an output that cannot
// be planned, an input longer than the host-read window could take).
struct SizedDirection {
  std::uint32_t end = 0;
  std::vector<std::uint64_t> sizes;
  // By binding: whether it is a regular binding of short inputs within the window (see
  // RegularShortInputs).
  std::vector<bool> short_inputs_in_window;
  DirectionCounts counts;
};

// Sizes and counts the host inputs (TO_TILE) or outputs of a graph, laid out from
// HOST_DATA_START; fails as host_bindings_end(bindings, HOST_DATA_START) does.
template <bool TO_TILE>
[[nodiscard]] std::expected<SizedDirection, RuntimeError> size_and_count(
    std::span<const vorelk_package::Binding> bindings);

// The size and host slice count of a regular binding of short inputs: region slices that follow
// one another in its file from its first, all of one size of at most one Long packet on the
// 64-byte grid (slice i at file offset first + i * size), which is how sharded inputs come.
// Each such slice is one packet per page it touches.
// `in_window` says that, besides, every slice is on a tile a read header can name, at a tile
// address on the 32-byte grid, with its data wholly inside the host-read window: each then
// plans as it stands, and is laid out without a test.
struct RegularShortInputs {
  std::uint64_t size;
  std::uint64_t slices;
  bool in_window;
};

// The binding's size and count when it is such a binding and its end does not pass 64 bits;
// nothing otherwise. Reads each region slice once, with no work beyond comparing it.
[[nodiscard]] std::optional<RegularShortInputs> regular_short_inputs(
    std::uint64_t page_base, const vorelk_package::Binding& binding);

// How many of `count` stretches of `size` bytes (a multiple of 64, at most 4096), laid end to
// end from host offset `first`, cross a page boundary; in time independent of `count`.
[[nodiscard]] std::uint64_t page_crossings(std::uint64_t first, std::uint64_t size,
                                           std::uint64_t count);

}  // namespace vorelk_runtime::detail
