/*
 * Builds the inputs of a benchmark run before its timing starts and turns its output sizes into
 * counters. The tile count registered by device_scales comes back through the state's range and
 * selects the graph, whose layout is built and checked before use. A failure marks the state as
 * skipped and travels up as an empty optional, so callers must return without entering their loop.
 */
#include "prepared_workload.hpp"

#include <string>
#include <utility>

#include "vorelk/runtime.hpp"

namespace vorelk_benchmarks {
namespace {

using vorelk_workloads::Workload;

std::optional<PreparedWorkload> prepare(benchmark::State& state, Workload workload,
                                        std::uint32_t tiles) {
  auto graph = vorelk_workloads::make_workload(workload, tiles);
  auto layout = vorelk_runtime::build_host_layout(graph);
  if (!layout) {
    state.SkipWithError(("build_host_layout failed: " + layout.error().message()).c_str());
    return std::nullopt;
  }
  if (vorelk_workloads::layout_counts(*layout) !=
      vorelk_workloads::expected_layout_counts(workload, tiles)) {
    state.SkipWithError("the layout's counts differ from the workload's closed form");
    return std::nullopt;
  }
  // The graph is moved only now because the layout was built from it above. Dereferencing the
  // moved expected moves the layout out instead of copying its vectors.
  return PreparedWorkload{std::move(graph), *std::move(layout)};
}

}  // namespace

void device_scales(benchmark::internal::Benchmark* family) {
  for (const std::uint32_t tiles : vorelk_workloads::SCALE_TILES) {
    family->Arg(tiles);
  }
}

std::optional<RunWorkloads> prepare_workloads(benchmark::State& state, Workload workload) {
  const auto tiles = static_cast<std::uint32_t>(state.range(0));
  auto run = prepare(state, workload, tiles);
  if (!run) {
    return std::nullopt;
  }
  RunWorkloads workloads{*std::move(run), std::nullopt};
  if (tiles == vorelk_workloads::DEVICE_TILES) {
    workloads.smallest = prepare(state, workload, vorelk_workloads::SCALE_TILES.front());
    // The state already carries the skip reason from prepare, so the run's own good workload is
    // dropped too.
    if (!workloads.smallest) {
      return std::nullopt;
    }
  }
  return workloads;
}

void report_production(benchmark::State& state, std::uint64_t items, std::uint64_t bytes) {
  // The library wants totals over the whole run, so this must follow the timing loop: 10
  // iterations of 500 items give 5000 processed, while the items counter stays at 500.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["items"] = static_cast<double>(items);
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace vorelk_benchmarks
