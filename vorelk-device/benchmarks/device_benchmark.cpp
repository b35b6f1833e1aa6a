// Staging and the virtual device on the device workloads, each beside a memcpy of the same bytes
// timed in the same iterations: stage_inputs and collect_outputs (their bandwidth over memcpy's),
// and a whole run_host_exchange (its time over memcpy's, and its peak memory over host memory
// and the tile pages it touched).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "counting_allocator.hpp"
#include "device_workloads.hpp"
#include "operation_timing.hpp"
#include "vorelk/device.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace rt = vorelk_runtime;
using vorelk_workloads::Workload;

// How long one piece of work took: on the wall clock, and in processor time of this process,
// which other processes on a shared machine do not add to.
struct Timing {
  double wall = std::numeric_limits<double>::infinity();
  double cpu = std::numeric_limits<double>::infinity();

  // Keeps the best of both.
  void keep_best(const Timing& other) {
    wall = std::min(wall, other.wall);
    cpu = std::min(cpu, other.cpu);
  }
};

template <class Work>
Timing timing_of(Work&& work) {
  const std::clock_t cpu_start = std::clock();
  const double wall = vorelk_benchmarks::seconds_of(work);
  return {wall, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

// A workload laid out, with its host memory, and one buffer per binding of each direction.
struct Staging {
  rt::ExecutableGraph graph;
  rt::HostLayout layout;
  rt::HostMemory memory;
  std::vector<std::vector<std::byte>> inputs;
  std::vector<std::vector<std::byte>> outputs;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
};

std::optional<Staging> prepare(benchmark::State& state, Workload workload) {
  Staging s;
  s.graph = vorelk_workloads::make_workload(workload, static_cast<std::uint32_t>(state.range(0)));
  auto layout = rt::build_host_layout(s.graph);
  auto memory =
      layout ? rt::HostMemory::for_layout(*layout)
             : std::expected<rt::HostMemory, rt::RuntimeError>(std::unexpected(layout.error()));
  if (!memory) {
    state.SkipWithError(memory.error().message().c_str());
    return std::nullopt;
  }
  s.layout = std::move(*layout);
  s.memory = std::move(*memory);
  for (const auto& binding : s.graph.host_inputs) {
    s.inputs.emplace_back(*rt::binding_size(binding), std::byte{0x5A});
    s.input_bytes += s.inputs.back().size();
  }
  for (const auto& binding : s.graph.host_outputs) {
    s.outputs.emplace_back(*rt::binding_size(binding));
    s.output_bytes += s.outputs.back().size();
  }
  return s;
}

// The time of copying each of `sources` with one memcpy into `destination`, one after another:
// the same bytes an operation moves, in as few copies as they can be.
Timing memcpy_timing(std::span<std::byte> destination,
                     const std::vector<std::vector<std::byte>>& sources) {
  return timing_of([&] {
    std::size_t at = 0;
    for (const auto& source : sources) {
      std::memcpy(destination.data() + at, source.data(), source.size());
      at += source.size();
    }
    benchmark::ClobberMemory();
  });
}

// The time of copying `source` into each of `destinations` in turn.
Timing memcpy_timing(std::vector<std::vector<std::byte>>& destinations,
                     std::span<const std::byte> source) {
  return timing_of([&] {
    std::size_t at = 0;
    for (auto& destination : destinations) {
      std::memcpy(destination.data(), source.data() + at, destination.size());
      at += destination.size();
    }
    benchmark::ClobberMemory();
  });
}

// Counters: best_s and memcpy_s (best wall times of the operation and of a memcpy of the same
// bytes), bandwidth_ratio (memcpy's time over the operation's: the operation's bandwidth over
// memcpy's), the same in processor time (best_cpu_s, memcpy_cpu_s, cpu_bandwidth_ratio) and
// bytes.
void report(benchmark::State& state, const Timing& best, const Timing& memcpy_best,
            std::uint64_t bytes) {
  state.counters["best_s"] = best.wall;
  state.counters["memcpy_s"] = memcpy_best.wall;
  state.counters["bandwidth_ratio"] = memcpy_best.wall / best.wall;
  state.counters["best_cpu_s"] = best.cpu;
  state.counters["memcpy_cpu_s"] = memcpy_best.cpu;
  state.counters["cpu_bandwidth_ratio"] = memcpy_best.cpu / best.cpu;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Times `operation` in every iteration beside `copy`, which returns the timing of a memcpy of
// the same bytes, and reports both.
template <class Operation, class Copy>
void time_beside_memcpy(benchmark::State& state, std::uint64_t bytes, Operation&& operation,
                        Copy&& copy) {
  Timing best;
  Timing memcpy_best;
  for (auto _ : state) {
    memcpy_best.keep_best(copy());
    const Timing timing = timing_of(operation);
    best.keep_best(timing);
    state.SetIterationTime(timing.wall);
  }
  report(state, best, memcpy_best, bytes);
}

void BM_StageInputs(benchmark::State& state, Workload workload) {
  auto s = prepare(state, workload);
  if (!s) {
    return;
  }
  const std::vector<std::span<const std::byte>> files(s->inputs.begin(), s->inputs.end());
  time_beside_memcpy(
      state, s->input_bytes,
      [&] {
        auto staged = rt::stage_inputs(s->layout, s->graph, files, 1, s->memory);
        benchmark::DoNotOptimize(staged);
      },
      [&] { return memcpy_timing(s->memory.bytes().subspan(rt::HOST_DATA_START), s->inputs); });
}

void BM_CollectOutputs(benchmark::State& state, Workload workload) {
  auto s = prepare(state, workload);
  if (!s) {
    return;
  }
  const std::vector<std::span<std::byte>> files(s->outputs.begin(), s->outputs.end());
  time_beside_memcpy(
      state, s->output_bytes,
      [&] {
        auto collected = rt::collect_outputs(s->layout, s->graph, s->memory, files);
        benchmark::DoNotOptimize(collected);
      },
      [&] { return memcpy_timing(s->outputs, s->memory.bytes().subspan(rt::HOST_DATA_START)); });
}

// Counters besides report's: memcpy_ratio and cpu_memcpy_ratio (the run's best time over the
// memcpy of every byte it moves, on the wall clock and in processor time), peak_ratio (host memory
// plus the heap peak of the run, over host memory plus the tile pages the run wrote),
// tile_page_bytes, damage (damage records found) and intact_bindings. `threads` is the run's
// thread count (RunOptions::threads).
void BM_RunHostExchange(benchmark::State& state, Workload workload, unsigned threads = 1) {
  auto s = prepare(state, workload);
  if (!s) {
    return;
  }
  const std::vector<std::span<const std::byte>> files(s->inputs.begin(), s->inputs.end());
  if (auto staged = rt::stage_inputs(s->layout, s->graph, files, 1, s->memory); !staged) {
    state.SkipWithError(staged.error().message().c_str());
    return;
  }
  const std::uint64_t moved = s->input_bytes + s->output_bytes;
  // Copying the input files into host memory and host memory out into the output files.
  // Tile memory reads as one byte value where nothing was written: the bytes cost what the
  // device's model costs, not what making them up would.
  vorelk_device::RunOptions options;
  options.tile_fill = vorelk_device::TileFill::byte(0xA5);
  options.threads = threads;
  Timing best;
  Timing memcpy_best;
  std::size_t peak = 0;
  std::size_t tile_page_bytes = 0;
  std::size_t damage = 0;
  std::size_t intact = 0;
  namespace heap = vorelk_benchmarks::heap;
  for (auto _ : state) {
    const Timing in = memcpy_timing(s->memory.bytes().subspan(rt::HOST_DATA_START), s->inputs);
    const Timing out = memcpy_timing(s->outputs, s->memory.bytes().subspan(rt::HOST_DATA_START));
    memcpy_best.keep_best({in.wall + out.wall, in.cpu + out.cpu});
    // A run on several threads is timed uncounted: the counts' shared words would be contended.
    heap::set_counting(threads > 1 ? heap::Counting::Off : heap::Counting::OneThread);
    heap::reset_peak();
    const std::size_t before = heap::current_bytes();
    std::expected<vorelk_device::RunReport, vorelk_device::DeviceError> run;
    const Timing timing = timing_of(
        [&] { run = vorelk_device::run_host_exchange(s->layout, s->graph, s->memory, options); });
    heap::set_counting(heap::Counting::OneThread);
    if (!run) {
      state.SkipWithError(run.error().message().c_str());
      return;
    }
    peak = std::max(peak, heap::peak_bytes() - before);
    tile_page_bytes = run->tiles.allocated_pages() * vorelk_device::TILE_PAGE_BYTES;
    damage = run->damage.size();
    intact = static_cast<std::size_t>(
        std::count_if(run->outputs.begin(), run->outputs.end(),
                      [](const vorelk_device::BindingResult& r) { return r.intact(); }) +
        std::count_if(run->inputs.begin(), run->inputs.end(),
                      [](const vorelk_device::BindingResult& r) { return r.intact(); }));
    best.keep_best(timing);
    state.SetIterationTime(timing.wall);
  }
  if (threads > 1) {
    // Its peak from one more run, untimed, counted exactly on every thread.
    heap::set_counting(heap::Counting::EveryThread);
    heap::reset_peak();
    const std::size_t before = heap::current_bytes();
    auto counted = vorelk_device::run_host_exchange(s->layout, s->graph, s->memory, options);
    peak = heap::peak_bytes() - before;
    counted = {};
    heap::set_counting(heap::Counting::OneThread);
  }
  report(state, best, memcpy_best, moved);
  state.counters["memcpy_ratio"] = best.wall / memcpy_best.wall;
  state.counters["cpu_memcpy_ratio"] = best.cpu / memcpy_best.cpu;
  const double host = static_cast<double>(s->memory.size());
  state.counters["peak_ratio"] =
      (host + static_cast<double>(peak)) / (host + static_cast<double>(tile_page_bytes));
  state.counters["tile_page_bytes"] = static_cast<double>(tile_page_bytes);
  state.counters["damage"] = static_cast<double>(damage);
  state.counters["intact_bindings"] = static_cast<double>(intact);
}

// Output slices that all lie on one tile, each moved by a transfer of its own: the run's cost per
// slice, which stays flat across the sizes when the judging of each write looks only at the
// slices it reaches. Slice k is 4 bytes of one output binding at tile address 4k, wrapping round
// below the exchange window, so that every slice lies below the packet words of every program
// (which are written over no slice) and outputs read the same tile bytes more than once past
// 81920 slices. The counters are slices and damage (damage records found, none).
void BM_RunSharedTileOutputs(benchmark::State& state) {
  constexpr std::uint32_t SLICE_BYTES = 4;
  constexpr std::uint32_t WINDOW_BEGIN = 0x50000;
  const auto slices = static_cast<std::uint32_t>(state.range(0));
  vorelk_package::Binding binding{.name = "shared", .dtype = "u8", .shape = {}, .slices = {}};
  for (std::uint32_t k = 0; k < slices; ++k) {
    binding.slices.push_back({.tile = 0,
                              .tile_address = SLICE_BYTES * k % WINDOW_BEGIN,
                              .file_offset = std::uint64_t{SLICE_BYTES} * k,
                              .size = SLICE_BYTES});
  }
  rt::ExecutableGraph graph;
  graph.schedule.tile_count = 1;
  graph.host_outputs.push_back(std::move(binding));
  auto layout = rt::build_host_layout(graph);
  auto memory =
      layout ? rt::HostMemory::for_layout(*layout)
             : std::expected<rt::HostMemory, rt::RuntimeError>(std::unexpected(layout.error()));
  if (!memory) {
    state.SkipWithError(memory.error().message().c_str());
    return;
  }
  std::size_t damage = 0;
  for (auto _ : state) {
    auto run = vorelk_device::run_host_exchange(*layout, graph, *memory);
    if (!run) {
      state.SkipWithError(run.error().message().c_str());
      return;
    }
    damage = run->damage.size();
    benchmark::DoNotOptimize(run);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(slices));
  state.counters["slices"] = static_cast<double>(slices);
  state.counters["damage"] = static_cast<double>(damage);
}

void scales(benchmark::internal::Benchmark* family) {
  for (const std::uint32_t tiles : vorelk_workloads::SCALE_TILES) {
    family->Arg(tiles);
  }
  family->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_StageInputs, input_heavy, Workload::InputHeavy)->Apply(scales);
BENCHMARK_CAPTURE(BM_CollectOutputs, output_heavy, Workload::OutputHeavy)->Apply(scales);
BENCHMARK_CAPTURE(BM_CollectOutputs, input_heavy, Workload::InputHeavy)->Apply(scales);
BENCHMARK_CAPTURE(BM_RunHostExchange, output_heavy, Workload::OutputHeavy)->Apply(scales);
BENCHMARK_CAPTURE(BM_RunHostExchange, input_heavy, Workload::InputHeavy)->Apply(scales);
// The run on several threads, at 1/8 and full scale: four, and one per core of the machine. Every
// row of the run is timed on the wall clock (manual time, the real time of the run), which is what
// threads shorten; the processor time of the process adds up over them.
const bool threaded_runs = [] {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts{4};
  if (cores > 1 && cores != 4) {
    counts.push_back(cores);
  }
  for (const auto& [name, workload] : {std::pair("output_heavy", Workload::OutputHeavy),
                                       std::pair("input_heavy", Workload::InputHeavy)}) {
    for (const unsigned threads : counts) {
      const std::string row =
          std::string("BM_RunHostExchange/") + name + "_" + std::to_string(threads) + "threads";
      benchmark::RegisterBenchmark(row.c_str(),
                                   [workload, threads](benchmark::State& state) {
                                     BM_RunHostExchange(state, workload, threads);
                                   })
          ->Arg(static_cast<std::int64_t>(vorelk_workloads::SCALE_TILES[1]))
          ->Arg(static_cast<std::int64_t>(vorelk_workloads::SCALE_TILES[2]))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

BENCHMARK(BM_RunSharedTileOutputs)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
