// Explaining a refused layout on each device workload at each scale, beside building the same
// graph unrefused. The graph is refused at its last region slice, an output, so the explanation
// walks the whole graph: either its tile bytes run past a send's reach, which only the last step
// of the build meets, or it is on a tile no tile-to-host header names, which the planner refuses.
// Both are timed in the same iterations, so their ratio is a figure of one run.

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

// Counters: the timing's (for the explanation), build_best_s (the best time of
// build_host_layout on the graph unrefused), build_ratio (the explanation's best time over it)
// and items (the unrefused layout's transfers and host slices).
void BM_ExplainLayoutRefusal(benchmark::State& state, Workload workload, bool by_planner) {
  const auto workloads = vorelk_benchmarks::prepare_workloads(state, workload);
  if (!workloads) {
    return;
  }
  const auto& graph = workloads->run.graph;
  vorelk_runtime::ExecutableGraph refused = graph;
  if (refused.host_outputs.empty() || refused.host_outputs.back().slices.empty()) {
    state.SkipWithError("the workload has no output region slice to refuse");
    return;
  }
  auto& last = refused.host_outputs.back().slices.back();
  if (by_planner) {
    last.tile = vorelk_exchange::MAX_HOST_TILE + 1;
  } else {
    last.tile_address = vorelk_exchange::SEND_ADDRESS_END - vorelk_exchange::BYTES_PER_WORD;
  }
  const auto expected = vorelk_runtime::locate_host_layout_failure(refused);
  if (!expected || !expected->region_slice) {
    state.SkipWithError("the refused graph is not refused at a region slice");
    return;
  }
  vorelk_benchmarks::OperationTiming timing;
  double best_build = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    auto build = [&] {
      auto built = vorelk_runtime::build_host_layout(graph);
      benchmark::DoNotOptimize(built);
    };
    best_build = std::min(best_build, vorelk_benchmarks::seconds_of(build));
    timing.operation(state, [&] {
      auto located = vorelk_runtime::locate_host_layout_failure(refused);
      benchmark::DoNotOptimize(located);
    });
  }
  const auto& layout = workloads->run.layout;
  std::size_t records = layout.inputs.size() + layout.outputs.size();
  for (const auto& call : layout.protocol.calls) {
    records += call.inputs.size() + call.outputs.size();
  }
  timing.report(state);
  state.counters["build_best_s"] = best_build;
  state.counters["build_ratio"] = state.counters["best_s"] / best_build;
  state.counters["items"] = static_cast<double>(records);
}

BENCHMARK_CAPTURE(BM_ExplainLayoutRefusal, output_heavy, Workload::OutputHeavy, false)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExplainLayoutRefusal, input_heavy, Workload::InputHeavy, false)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExplainLayoutRefusal, output_heavy_planned, Workload::OutputHeavy, true)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExplainLayoutRefusal, input_heavy_planned, Workload::InputHeavy, true)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
