#pragma once

// A whole run as run_host_exchange makes it, with the search for the places each write reaches
// chosen: the tests run the plain scan beside the tree and compare what the two runs report.

#include <expected>

#include "place_overlaps.hpp"
#include "vorelk/device/host_exchange_run.hpp"

namespace vorelk_device::detail {

[[nodiscard]] std::expected<RunReport, DeviceError> run_host_exchange(
    const vorelk_runtime::HostLayout& layout, const vorelk_runtime::ExecutableGraph& graph,
    vorelk_runtime::HostMemory& host_memory, const RunOptions& options, OverlapSearch search);

}  // namespace vorelk_device::detail
