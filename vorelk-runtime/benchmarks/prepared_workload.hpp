#pragma once

// The workloads of one benchmark run: the graph at the run's scale and the layout built from
// it, checked against the workload's closed form, and at full scale the same at the smallest
// scale, which the growth figure compares with.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "device_workloads.hpp"
#include "vorelk/runtime/records.hpp"

namespace vorelk_benchmarks {

// Registers the three scales of the device (their tile counts) as the family's arguments.
void device_scales(benchmark::internal::Benchmark* family);

struct PreparedWorkload {
  vorelk_runtime::ExecutableGraph graph;
  vorelk_runtime::HostLayout layout;
};

struct RunWorkloads {
  PreparedWorkload run;                      // at the tile count of state.range(0)
  std::optional<PreparedWorkload> smallest;  // at the smallest scale, for a full-scale run only
};

// The workloads of the run; none, with the run skipped with the reason, when a layout cannot be
// built or its counts differ from the closed form.
[[nodiscard]] std::optional<RunWorkloads> prepare_workloads(benchmark::State& state,
                                                            vorelk_workloads::Workload workload);

// Reports what each iteration produced: `items` records or words in `bytes` bytes, as items and
// bytes processed and as the counters `items` and `bytes` (per iteration).
void report_production(benchmark::State& state, std::uint64_t items, std::uint64_t bytes);

}  // namespace vorelk_benchmarks
