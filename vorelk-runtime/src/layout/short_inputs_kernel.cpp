#include <utility>

#include "layout/layout_kernels.hpp"
#include "layout/page_slices.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;

void lay_out_short_inputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                          DirectionRecords& direction_records) {
  DirectionRecords records = std::move(direction_records);
  for (const vorelk_package::RegionSlice& region : binding.slices) {
    const PlacedRegion at = place_region(placed, region);
    ex::cut_at_pages(
        at.host_offset, at.bytes, ex::HOST_PAGE_BYTES, [&records, &at](const ex::PagePiece& piece) {
          const auto distance = static_cast<std::uint32_t>(piece.distance);
          append_reserved(records.slices, host_slice_of(piece, at.file_offset));
          append_reserved(records.transfers,
                          HostTransfer{HostDirection::ToTile, at.tile, at.tile_address + distance,
                                       at.host_offset + distance, piece.bytes});
        });
  }
  direction_records = std::move(records);
}

}  // namespace vorelk_runtime::detail
