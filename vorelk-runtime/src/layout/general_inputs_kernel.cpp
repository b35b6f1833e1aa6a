/*
 * Lays out inputs whose packets need not match their page pieces one to one: each placed region
 * gets its host slices, then one ToTile transfer per packet cut from it.
 */
#include "layout/layout_kernels.hpp"

namespace vorelk_runtime::detail {

void lay_out_general_inputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                            DirectionRecords& records) {
  namespace ex = vorelk_exchange;
  for_each_placed_region(binding, placed, [&records](const PlacedRegion& region) {
    append_region_host_slices(region, records);
    ex::cut_planned_transfer<ex::HOST_TO_TILE_LONG_MAX_BYTES>(
        region.tile_address, region.host_offset, region.bytes,
        [&records, tile = region.tile](std::uint32_t tile_address, std::uint32_t host_offset,
                                       std::uint32_t bytes) {
          // Room was reserved from the classified counts, so the cut must yield as many packets as
          // classification counted.
          append_reserved(records.transfers, HostTransfer{HostDirection::ToTile, tile, tile_address,
                                                          host_offset, bytes});
        });
  });
}

}  // namespace vorelk_runtime::detail
