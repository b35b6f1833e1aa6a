/*
 * Lays out a binding whose packets coincide with its page pieces, so a single page cut yields both
 * records. Each piece appends one host slice and one to-tile transfer, which keeps the two
 * sequences in step.
 */
#include "layout/layout_kernels.hpp"

namespace vorelk_runtime::detail {

void lay_out_short_inputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                          DirectionRecords& records) {
  namespace ex = vorelk_exchange;
  for_each_placed_region(binding, placed, [&records](const PlacedRegion& region) {
    ex::cut_at_pages(region.host_offset, region.bytes, ex::HOST_PAGE_BYTES,
                     [&records, &region](const ex::PagePiece& piece) {
                       // A piece starts inside its region, so its distance is below the 32-bit
                       // `region.bytes` and the cast loses nothing.
                       const auto distance = static_cast<std::uint32_t>(piece.distance);
                       append_reserved(records.slices, host_slice_of(piece, region.file_offset));
                       append_reserved(records.transfers,
                                       HostTransfer{HostDirection::ToTile, region.tile,
                                                    region.tile_address + distance,
                                                    region.host_offset + distance, piece.bytes});
                     });
  });
}

}  // namespace vorelk_runtime::detail
