// The hazard pass on each device workload at each scale, beside building the layout it checks:
// both are timed in the same iterations, so their ratio is a figure of one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "device_workloads.hpp"
#include "operation_timing.hpp"
#include "prepared_workload.hpp"
#include "vorelk/runtime.hpp"

namespace {

using vorelk_workloads::Workload;

// Counters: the timing's (for the pass), build_best_s (the best time of build_host_layout on the
// same graph), build_ratio (the pass's best time over it), items (the layout's transfers and
// host slices, what the pass walks) and hazards (found per pass).
void BM_FindLayoutHazards(benchmark::State& state, Workload workload, bool split) {
  const auto workloads = vorelk_benchmarks::prepare_workloads(state, workload);
  if (!workloads) {
    return;
  }
  const auto& graph = workloads->run.graph;
  const auto& layout = workloads->run.layout;
  const vorelk_runtime::ProgramMode mode{.split = split, .coordinator_tile = 0};
  vorelk_benchmarks::OperationTiming timing;
  double best_build = std::numeric_limits<double>::infinity();
  std::size_t hazards = 0;
  for (auto _ : state) {
    auto build = [&] {
      auto built = vorelk_runtime::build_host_layout(graph);
      benchmark::DoNotOptimize(built);
    };
    best_build = std::min(best_build, vorelk_benchmarks::seconds_of(build));
    if (workloads->smallest) {
      timing.smallest_scale([&] {
        auto found = vorelk_runtime::find_layout_hazards(
            workloads->smallest->graph, workloads->smallest->layout,
            vorelk_runtime::FIXED_HOST_TILE_ADDRESSES, mode);
        benchmark::DoNotOptimize(found);
      });
    }
    timing.operation(state, [&] {
      auto found = vorelk_runtime::find_layout_hazards(
          graph, layout, vorelk_runtime::FIXED_HOST_TILE_ADDRESSES, mode);
      if (!found) {
        state.SkipWithError(found.error().message().c_str());
        return;
      }
      hazards = found->hazards.size();
      benchmark::DoNotOptimize(found);
    });
  }
  const auto records = [](const vorelk_runtime::HostLayout& of) {
    std::size_t count = of.inputs.size() + of.outputs.size();
    for (const auto& call : of.protocol.calls) {
      count += call.inputs.size() + call.outputs.size();
    }
    return count;
  };
  timing.report(state);
  if (workloads->smallest) {
    timing.report_growth(state, records(layout), records(workloads->smallest->layout));
  }
  state.counters["build_best_s"] = best_build;
  state.counters["build_ratio"] = state.counters["best_s"] / best_build;
  state.counters["items"] = static_cast<double>(records(layout));
  state.counters["hazards"] = static_cast<double>(hazards);
}

BENCHMARK_CAPTURE(BM_FindLayoutHazards, output_heavy, Workload::OutputHeavy, false)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLayoutHazards, input_heavy, Workload::InputHeavy, false)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLayoutHazards, output_heavy_split, Workload::OutputHeavy, true)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLayoutHazards, input_heavy_split, Workload::InputHeavy, true)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
