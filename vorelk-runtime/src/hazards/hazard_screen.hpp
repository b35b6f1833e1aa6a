#pragma once

// A screen in linear time that proves a layout free of hazards without replaying it: when every
// write of its programs lands on bytes that no other place needs, the model would find nothing.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vorelk/runtime/layout_hazards.hpp"
#include "vorelk/runtime/layout_sources.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {

// The bytes of packet words of the longest program that runs on each tile, by tile up to the
// highest tile a program runs on (0 where none runs), or the error of the first program that
// does not assemble at `addresses`.
// Single-packet to-tile programs, most of a layout's, are measured once per tile and role, not
// once per transfer; every other program is measured as plain_packet_areas measures it.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, RuntimeError> packet_areas(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode);

// What packet_areas gives, with every program of every transfer measured: the reference of the
// fast form in the tests.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, RuntimeError> plain_packet_areas(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode);

// Whether the layout is clear: every program's packet area and the command word lie clear of
// every place on their tile; every to-tile transfer lies inside its own region slice at the
// slice's own host offsets, and every to-host transfer is its region slice; no two input places
// (the command word included) share tile bytes; no two region slices of an output binding share
// file bytes. Then every write lands on its own place or on bytes no place needs, and the model
// finds no hazard. When it is not, the model decides.
[[nodiscard]] bool layout_is_clear(const ExecutableGraph& graph, const HostLayout& layout,
                                   const LayoutSources& sources,
                                   std::span<const std::uint32_t> areas,
                                   const HostTileAddresses& addresses);

}  // namespace vorelk_runtime::detail
