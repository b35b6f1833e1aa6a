/*
 * Lays out one output binding by walking its placed regions once, cutting each into host slices
 * page by page while leaving it whole as a single to-host transfer.
 */
#include "layout/layout_kernels.hpp"

namespace vorelk_runtime::detail {

void lay_out_outputs(const vorelk_package::Binding& binding, const ClassifiedBinding& placed,
                     DirectionRecords& records) {
  for_each_placed_region(binding, placed, [&records](const PlacedRegion& region) {
    append_region_host_slices(region, records);
    append_reserved(records.transfers,
                    HostTransfer{HostDirection::ToHost, region.tile, region.tile_address,
                                 region.host_offset, region.bytes});
  });
}

}  // namespace vorelk_runtime::detail
