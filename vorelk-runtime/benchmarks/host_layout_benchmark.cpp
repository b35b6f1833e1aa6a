// Building the host layout of each device workload at each scale, against its write bound (a
// layout of the same vector sizes, allocated exactly and filled), with the peak heap use of
// the build relative to the heap bytes of the layout it returns; and the same for the plain
// layout, the reference of the builder's fast kernels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>

#include "counting_allocator.hpp"
#include "device_workloads.hpp"
#include "layout/plain_layout.hpp"
#include "operation_timing.hpp"
#include "prepared_workload.hpp"
#include "result_measures.hpp"
#include "vorelk/runtime.hpp"
#include "write_bound.hpp"

namespace {

using vorelk_workloads::Workload;

// Counters: the timing's, the heap peak of the build above the heap in use before it
// (peak_bytes), the heap bytes of the layout (layout_bytes) and their ratio (peak_memory_ratio).
template <class Build>
void measure_layout_build(benchmark::State& state, Workload workload, Build build) {
  const auto workloads = vorelk_benchmarks::prepare_workloads(state, workload);
  if (!workloads) {
    return;
  }
  const auto& graph = workloads->run.graph;
  const auto shape = vorelk_workloads::layout_shape(workloads->run.layout);
  vorelk_benchmarks::OperationTiming timing;
  std::size_t peak = 0;
  for (auto _ : state) {
    timing.write_bound([&] {
      auto layout = vorelk_workloads::write_layout(shape);
      benchmark::DoNotOptimize(layout);
    });
    if (workloads->smallest) {
      timing.smallest_scale([&] {
        auto layout = build(workloads->smallest->graph);
        benchmark::DoNotOptimize(layout);
      });
    }
    timing.operation(state, [&] {
      namespace heap = vorelk_benchmarks::heap;
      heap::reset_peak();
      const std::size_t before = heap::current_bytes();
      auto layout = build(graph);
      peak = std::max(peak, heap::peak_bytes() - before);
      benchmark::DoNotOptimize(layout);
    });
  }
  const std::size_t records = vorelk_workloads::layout_records(shape);
  timing.report(state);
  if (workloads->smallest) {
    timing.report_growth(state, records,
                         vorelk_workloads::layout_records(
                             vorelk_workloads::layout_shape(workloads->smallest->layout)));
  }
  vorelk_benchmarks::report_production(state, records,
                                       vorelk_workloads::layout_record_bytes(shape));
  const std::size_t layout_bytes = vorelk_workloads::layout_heap_bytes(workloads->run.layout);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["layout_bytes"] = static_cast<double>(layout_bytes);
  state.counters["peak_memory_ratio"] =
      static_cast<double>(peak) / static_cast<double>(layout_bytes);
}

void BM_BuildHostLayout(benchmark::State& state, Workload workload) {
  measure_layout_build(state, workload, vorelk_runtime::build_host_layout);
}

// The plain layout that the builder's fast kernels are compared with: its steps as the rules
// read them, and every transfer's program assembled.
void BM_PlainHostLayout(benchmark::State& state, Workload workload) {
  measure_layout_build(state, workload, vorelk_runtime::detail::plain_host_layout);
}

BENCHMARK_CAPTURE(BM_BuildHostLayout, output_heavy, Workload::OutputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildHostLayout, input_heavy, Workload::InputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_PlainHostLayout, output_heavy, Workload::OutputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainHostLayout, input_heavy, Workload::InputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
