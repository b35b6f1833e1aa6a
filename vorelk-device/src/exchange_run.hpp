#pragma once

// A whole run as run_host_exchange makes it, with the search for the places each write reaches
// and the judging of overwrites chosen: the tests run the plain forms beside the fast ones and
// compare what the runs report.

#include <cstdint>
#include <expected>

#include "damage_tracker.hpp"
#include "place_overlaps.hpp"
#include "vorelk/device/host_exchange_run.hpp"

namespace vorelk_device::detail {

// Whether a run judges every write for the bytes still needed that it overwrites.
enum class OverwriteJudging : std::uint8_t {
  EveryWrite,  // the plain form
  // The fast form: skipped when the layout's hazard pass finds no hazard, which it does exactly
  // when no write of the layout's own, unaltered programs overwrites bytes still needed.
  UnlessProvenClear,
};

[[nodiscard]] std::expected<RunReport, DeviceError> run_host_exchange(
    const vorelk_runtime::HostLayout& layout, const vorelk_runtime::ExecutableGraph& graph,
    vorelk_runtime::HostMemory& host_memory, const RunOptions& options, OverlapSearch search,
    OverwriteJudging judging = OverwriteJudging::EveryWrite,
    InputComparison comparison = InputComparison::AtPhaseEnd);

}  // namespace vorelk_device::detail
