#pragma once

// Laying out runs of region slices of the common kinds, the bulk of a device's layout: short
// inputs, one packet per page they touch, and outputs of Long packets only, one transfer each.
// Each loop appends records without a call and stops at the first region slice of another kind,
// which the layout builder then lays out the general way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vorelk/package.hpp"
#include "vorelk/runtime/records.hpp"

namespace vorelk_runtime::detail {

// Lays out the leading run of `regions` that are inputs of at most one Long packet on the
// 64-byte grid, on a tile that a read header can name, with their data wholly inside the
// host-read window, at host offset page_base + file_offset and file offset
// file_base + file_offset; `page_base` is a multiple of 64, and no offset passes its width.
// Appends to `slices` and `transfers` exactly what the general way would, and gives how many
// region slices it laid out: it stops at the first other one, or at one it finds no room for
// in the sequences' capacity. With IN_WINDOW the caller has proven every slice of `regions` to
// be of that kind.
template <bool IN_WINDOW>
[[nodiscard]] std::size_t lay_out_short_inputs(std::span<const vorelk_package::RegionSlice> regions,
                                               std::uint64_t page_base, std::uint64_t file_base,
                                               std::vector<vorelk_package::HostSlice>& slices,
                                               std::vector<HostTransfer>& transfers);

// The same for outputs of Long packets only, each one transfer and a host slice for each page
// it touches.
[[nodiscard]] std::size_t lay_out_long_outputs(std::span<const vorelk_package::RegionSlice> regions,
                                               std::uint64_t page_base, std::uint64_t file_base,
                                               std::vector<vorelk_package::HostSlice>& slices,
                                               std::vector<HostTransfer>& transfers);

}  // namespace vorelk_runtime::detail
