#pragma once

// The hazard pass's answer for a layout it proves clear, found in one walk over the graph's
// region slices and the layout's host slices and transfers: reading the layout's sources back,
// measuring its programs, checking the graph and screening, all at once.

#include <expected>
#include <optional>
#include <vector>

#include "vorelk/runtime/layout_hazards.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {

// The graph's warnings when layout_sources, packet_areas and graph_warnings all succeed and
// layout_is_clear holds, so that find_layout_hazards finds no hazard; none otherwise, and then
// those steps decide.
[[nodiscard]] std::optional<std::vector<GraphWarning>> plain_clear_layout_warnings(
    const ExecutableGraph& graph, const HostLayout& layout, const HostTileAddresses& addresses,
    ProgramMode mode);

// What plain_clear_layout_warnings gives, from one walk that allocates only per tile and per
// binding. It assumes that the input places of each tile come in address order, that no region
// slice is empty, and that each binding's slices come in file order (as a compiler's sharded
// bindings do); where any of that fails it gives what the plain form gives. Runs of region slices
// laid out as the builder lays out regular bindings (short inputs, outputs of whole pages, over
// tiles one after another at one tile address) are checked against their progression in tight
// loops; a slice that breaks it is walked one by one.
[[nodiscard]] std::optional<std::vector<GraphWarning>> clear_layout_warnings(
    const ExecutableGraph& graph, const HostLayout& layout, const HostTileAddresses& addresses,
    ProgramMode mode);

}  // namespace vorelk_runtime::detail
