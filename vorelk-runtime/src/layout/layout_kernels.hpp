#pragma once

// The kernels of the fast layout. Each lays out one binding that the classification has proven
// plannable, appending to its direction's records exactly the host slices and transfers that
// the plain layout appends for it, in the same order, without testing any region slice again
// and without ever running out of room: the records are reserved for the exact counts first.

#include <cstdint>
#include <vector>

#include "layout/binding_class.hpp"
#include "layout/page_slices.hpp"
#include "layout/reserved_append.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/package.hpp"
#include "vorelk/runtime/records.hpp"

namespace vorelk_runtime::detail {

// The records of one direction: the host slices of the call and the device transfers.
struct DirectionRecords {
  std::vector<vorelk_package::HostSlice> slices;
  std::vector<HostTransfer> transfers;
};

// A region slice of a classified binding where the layout puts it, with its values narrowed.
// The classification has proven that each fits: the binding ends within 32 bits on the host
// side and its file within 64 bits, and every tile narrows to 16 bits.
struct PlacedRegion {
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint64_t file_offset;
  std::uint32_t bytes;
};

// Hands `lay_out(region)` each region slice of `binding`, placed as `placed` says, in the
// binding's order.
template <class LayOut>
[[gnu::always_inline]] inline void for_each_placed_region(const vorelk_package::Binding& binding,
                                                          const ClassifiedBinding& placed,
                                                          LayOut&& lay_out) {
  for (const vorelk_package::RegionSlice& region : binding.slices) {
    lay_out(PlacedRegion{static_cast<std::uint16_t>(region.tile), region.tile_address,
                         static_cast<std::uint32_t>(placed.page_base + region.file_offset),
                         placed.file_start + region.file_offset,
                         static_cast<std::uint32_t>(region.size)});
  }
}

// Appends the host slices of a placed region slice, one for each page it touches.
[[gnu::always_inline]] inline void append_region_host_slices(const PlacedRegion& region,
                                                             DirectionRecords& records) {
  vorelk_exchange::cut_at_pages(region.host_offset, region.bytes, vorelk_exchange::HOST_PAGE_BYTES,
                                [&records, &region](const vorelk_exchange::PagePiece& piece) {
                                  append_reserved(records.slices,
                                                  host_slice_of(piece, region.file_offset));
                                });
}

// Short inputs. Assumes a plannable binding of kind ShortInputs, placed where its class says:
// every region slice lies within 32 bits on the host side and 64 bits in the file, has a tile
// that narrows, plans, and has exactly one packet in each page piece. It proves nothing again:
// for each page piece it appends the host slice that append_host_slices cuts for it and the
// to-tile transfer of the same bytes, which is the packet that plan_host_to_tile plans there,
// since that packet is the piece. These are the plain layout's records, in its order.
void lay_out_short_inputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                          DirectionRecords& records);

// Any inputs. Assumes a plannable binding of inputs, placed where its class says. It appends
// each region slice's host slices from the page cut and its to-tile transfers from the packet
// cut that plan_host_to_tile makes of a transfer it accepts (cut_planned_transfer), without the
// headers and without testing the packets again: the plain layout's records, in its order.
void lay_out_general_inputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                            DirectionRecords& records);

// Outputs. Assumes a plannable binding of outputs, placed where its class says. It appends each
// region slice's host slices from the page cut and the region slice itself as its one to-host
// transfer, whose program plans its packets itself; that plan_tile_to_host accepts it was proven
// by its class. These are the plain layout's records, in its order.
void lay_out_outputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                     DirectionRecords& records);

}  // namespace vorelk_runtime::detail
