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

// How a run takes packets to the host and judges the bytes an output slice left with there.
enum class OutputPath : std::uint8_t {
  // The plain form: every header pair read back from tile memory, every byte of a slice compared
  // with the tile byte it came from; and every instruction word decoded and run step by step.
  Plain,
  // The fast form: a pair sent from the program's own packet words is taken from the words
  // placed, and a slice that its own transfer's packet data laid down whole, in one run from its
  // own tile bytes unchanged by the output phase, is intact without comparing it; the words are
  // decoded through each role's cache, and a faultless program runs as its records' summary.
  Fast,
};

[[nodiscard]] std::expected<RunReport, DeviceError> run_host_exchange(
    const vorelk_runtime::HostLayout& layout, const vorelk_runtime::ExecutableGraph& graph,
    vorelk_runtime::HostMemory& host_memory, const RunOptions& options, OverlapSearch search,
    OverwriteJudging judging, OutputPath path, InputComparison comparison);

// With every fast form or every plain one: the output path and the input comparison go with
// `judging`, and the fast form searches the tree after the last place met alone.
[[nodiscard]] inline std::expected<RunReport, DeviceError> run_host_exchange(
    const vorelk_runtime::HostLayout& layout, const vorelk_runtime::ExecutableGraph& graph,
    vorelk_runtime::HostMemory& host_memory, const RunOptions& options, OverlapSearch search,
    OverwriteJudging judging = OverwriteJudging::EveryWrite) {
  const bool plain = judging == OverwriteJudging::EveryWrite;
  if (!plain && search == OverlapSearch::Tree) {
    search = OverlapSearch::TreeAfterLast;
  }
  return run_host_exchange(layout, graph, host_memory, options, search, judging,
                           plain ? OutputPath::Plain : OutputPath::Fast,
                           plain ? InputComparison::AtPhaseEnd : InputComparison::WhereWritten);
}

}  // namespace vorelk_device::detail
