#include <utility>

#include "layout/layout_kernels.hpp"
#include "layout/page_slices.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;

void lay_out_general_inputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                            DirectionRecords& direction_records) {
  DirectionRecords records = std::move(direction_records);
  for (const vorelk_package::RegionSlice& region : binding.slices) {
    const PlacedRegion at = place_region(placed, region);
    ex::cut_at_pages(at.host_offset, at.bytes, ex::HOST_PAGE_BYTES,
                     [&records, &at](const ex::PagePiece& piece) {
                       append_reserved(records.slices, host_slice_of(piece, at.file_offset));
                     });
    ex::cut_planned_transfer<ex::HOST_TO_TILE_LONG_MAX_BYTES>(
        at.tile_address, at.host_offset, at.bytes,
        [&records, tile = at.tile](std::uint32_t tile_address, std::uint32_t host_offset,
                                   std::uint32_t bytes) {
          append_reserved(records.transfers, HostTransfer{HostDirection::ToTile, tile, tile_address,
                                                          host_offset, bytes});
        });
  }
  direction_records = std::move(records);
}

}  // namespace vorelk_runtime::detail
