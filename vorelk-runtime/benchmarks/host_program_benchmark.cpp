// The tile programs of a built layout: assembling every transfer's program in every role its
// direction has, against its write bound (two vectors of each program's word counts, allocated
// exactly and filled), and the packet size of every transfer.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "device_workloads.hpp"
#include "operation_timing.hpp"
#include "prepared_workload.hpp"
#include "result_measures.hpp"
#include "vorelk/runtime.hpp"
#include "write_bound.hpp"

namespace {

using vorelk_benchmarks::PreparedWorkload;
using vorelk_runtime::HostTransfer;
using vorelk_workloads::Workload;

// Assembles the program of every transfer in every role, dropping each as soon as it is made.
void assemble_all(const PreparedWorkload& workload) {
  // The list holds pointers, so both vectors are walked in place without copying a transfer. The
  // order, inputs then outputs and each role in turn, is the one program_shapes uses, so this
  // makes the same programs the write bound copies in size.
  for (const auto* transfers : {&workload.layout.inputs, &workload.layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      for (const auto role : vorelk_workloads::roles_of(transfer.direction)) {
        // The returned value is not tested for an error inside the timed work. For the run's own
        // layout, program_shapes has assembled the same programs with the same addresses
        // beforehand, and an error there ends the benchmark before timing starts.
        auto program = vorelk_runtime::assemble_host_program(
            transfer, role, vorelk_runtime::HOST_PACKET_ADDRESS,
            vorelk_runtime::HOST_COMMAND_ADDRESS, vorelk_runtime::HOST_ZERO_READ_ADDRESS);
        benchmark::DoNotOptimize(program);
      }
    }
  }
}

// Makes one call per transfer whatever its direction, since the size takes no role. The number of
// calls therefore equals transfer_count, which the per-item figures divide by.
void size_all(const PreparedWorkload& workload) {
  for (const auto* transfers : {&workload.layout.inputs, &workload.layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      auto size = vorelk_runtime::host_packet_size(transfer);
      benchmark::DoNotOptimize(size);
    }
  }
}

std::uint64_t transfer_count(const PreparedWorkload& workload) {
  return workload.layout.inputs.size() + workload.layout.outputs.size();
}

// Items: the instruction and packet words of all programs. Counter programs: their number.
void BM_AssembleHostPrograms(benchmark::State& state, Workload workload) {
  const auto workloads = vorelk_benchmarks::prepare_workloads(state, workload);
  if (!workloads) {
    return;
  }
  // Assembles every program once outside the timed loop. The shapes give the write bound its sizes
  // and the counters their word total, so neither adds to the measured time.
  const auto shapes = vorelk_workloads::program_shapes(workloads->run.layout);
  if (!shapes) {
    state.SkipWithError(("assemble_host_program failed: " + shapes.error().message()).c_str());
    return;
  }
  vorelk_benchmarks::OperationTiming timing;
  for (auto _ : state) {
    // Each written program is destroyed before the next is made, as in assemble_all, so the bound
    // pays for the same sequence of allocations and releases.
    timing.write_bound([&] {
      for (const auto& shape : *shapes) {
        auto program = vorelk_workloads::write_program(shape);
        benchmark::DoNotOptimize(program);
      }
    });
    if (workloads->smallest) {
      timing.smallest_scale([&] { assemble_all(*workloads->smallest); });
    }
    // Of the three timings, this one alone sets the iteration time, which UseManualTime() requires
    // in every iteration.
    timing.operation(state, [&] { assemble_all(workloads->run); });
  }
  const std::uint64_t words = vorelk_workloads::program_words(*shapes);
  timing.report(state);
  if (workloads->smallest) {
    // These programs are assembled only to count their words. On an error the growth counters are
    // left out and the other figures are still reported.
    const auto smallest_shapes = vorelk_workloads::program_shapes(workloads->smallest->layout);
    if (smallest_shapes) {
      // Growth compares time per word: 8 ms for 4000 words here against 1 ms for 1000 words at the
      // smallest scale is 2 us over 1 us, a ratio of 2. A ratio of 1 means time grows in step with
      // the output.
      timing.report_growth(state, words, vorelk_workloads::program_words(*smallest_shapes));
    }
  }
  vorelk_benchmarks::report_production(state, words, words * sizeof(std::uint32_t));
  state.counters["programs"] = static_cast<double>(shapes->size());
}

// Items: the transfers sized; bytes: the sizes returned.
void BM_HostPacketSize(benchmark::State& state, Workload workload) {
  const auto workloads = vorelk_benchmarks::prepare_workloads(state, workload);
  if (!workloads) {
    return;
  }
  // No write bound is timed for this operation, so report sets best_s and leaves out both write
  // bound counters.
  vorelk_benchmarks::OperationTiming timing;
  for (auto _ : state) {
    if (workloads->smallest) {
      timing.smallest_scale([&] { size_all(*workloads->smallest); });
    }
    timing.operation(state, [&] { size_all(workloads->run); });
  }
  const std::uint64_t transfers = transfer_count(workloads->run);
  timing.report(state);
  if (workloads->smallest) {
    timing.report_growth(state, transfers, transfer_count(*workloads->smallest));
  }
  vorelk_benchmarks::report_production(state, transfers, transfers * sizeof(std::uint64_t));
}

BENCHMARK_CAPTURE(BM_AssembleHostPrograms, output_heavy, Workload::OutputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssembleHostPrograms, input_heavy, Workload::InputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostPacketSize, output_heavy, Workload::OutputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HostPacketSize, input_heavy, Workload::InputHeavy)
    ->Apply(vorelk_benchmarks::device_scales)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
