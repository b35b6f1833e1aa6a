// Staging and the virtual device on the device workloads, each beside a memcpy of the same bytes
// timed in the same iterations: stage_inputs and collect_outputs (their bandwidth over memcpy's),
// and a whole run_host_exchange (its time over memcpy's, and its peak memory over host memory
// and the tile pages it touched).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "counting_allocator.hpp"
#include "device_workloads.hpp"
#include "operation_timing.hpp"
#include "vorelk/device.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace rt = vorelk_runtime;
using vorelk_workloads::Workload;

// The seconds `work` takes.
template <class Work>
double seconds_of(Work&& work) {
  return vorelk_benchmarks::seconds_of(work);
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
double memcpy_seconds(std::span<std::byte> destination,
                      const std::vector<std::vector<std::byte>>& sources) {
  return seconds_of([&] {
    std::size_t at = 0;
    for (const auto& source : sources) {
      std::memcpy(destination.data() + at, source.data(), source.size());
      at += source.size();
    }
    benchmark::ClobberMemory();
  });
}

// The time of copying `source` into each of `destinations` in turn.
double memcpy_seconds(std::vector<std::vector<std::byte>>& destinations,
                      std::span<const std::byte> source) {
  return seconds_of([&] {
    std::size_t at = 0;
    for (auto& destination : destinations) {
      std::memcpy(destination.data(), source.data() + at, destination.size());
      at += destination.size();
    }
    benchmark::ClobberMemory();
  });
}

// Counters: best_s, memcpy_s (the best memcpy of the same bytes), bandwidth_ratio (memcpy's time
// over the operation's: the operation's bandwidth over memcpy's) and bytes.
void report(benchmark::State& state, double best, double memcpy_best, std::uint64_t bytes) {
  state.counters["best_s"] = best;
  state.counters["memcpy_s"] = memcpy_best;
  state.counters["bandwidth_ratio"] = memcpy_best / best;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_StageInputs(benchmark::State& state, Workload workload) {
  auto s = prepare(state, workload);
  if (!s) {
    return;
  }
  const std::vector<std::span<const std::byte>> files(s->inputs.begin(), s->inputs.end());
  double best = std::numeric_limits<double>::infinity();
  double memcpy_best = best;
  for (auto _ : state) {
    memcpy_best = std::min(
        memcpy_best, memcpy_seconds(s->memory.bytes().subspan(rt::HOST_DATA_START), s->inputs));
    const double seconds = seconds_of([&] {
      auto staged = rt::stage_inputs(s->layout, s->graph, files, 1, s->memory);
      benchmark::DoNotOptimize(staged);
    });
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  report(state, best, memcpy_best, s->input_bytes);
}

void BM_CollectOutputs(benchmark::State& state, Workload workload) {
  auto s = prepare(state, workload);
  if (!s) {
    return;
  }
  const std::vector<std::span<std::byte>> files(s->outputs.begin(), s->outputs.end());
  double best = std::numeric_limits<double>::infinity();
  double memcpy_best = best;
  for (auto _ : state) {
    memcpy_best = std::min(
        memcpy_best, memcpy_seconds(s->outputs, s->memory.bytes().subspan(rt::HOST_DATA_START)));
    const double seconds = seconds_of([&] {
      auto collected = rt::collect_outputs(s->layout, s->graph, s->memory, files);
      benchmark::DoNotOptimize(collected);
    });
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  report(state, best, memcpy_best, s->output_bytes);
}

// Counters besides report's: memcpy_ratio (the run's best time over the memcpy of every byte it
// moves), peak_ratio (host memory plus the heap peak of the run, over host memory plus the tile
// pages the run wrote), tile_page_bytes, damage (damage records found) and intact_bindings.
void BM_RunHostExchange(benchmark::State& state, Workload workload) {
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
  double best = std::numeric_limits<double>::infinity();
  double memcpy_best = best;
  std::size_t peak = 0;
  std::size_t tile_page_bytes = 0;
  std::size_t damage = 0;
  std::size_t intact = 0;
  for (auto _ : state) {
    memcpy_best =
        std::min(memcpy_best,
                 memcpy_seconds(s->memory.bytes().subspan(rt::HOST_DATA_START), s->inputs) +
                     memcpy_seconds(s->outputs, s->memory.bytes().subspan(rt::HOST_DATA_START)));
    namespace heap = vorelk_benchmarks::heap;
    heap::reset_peak();
    const std::size_t before = heap::current_bytes();
    std::expected<vorelk_device::RunReport, vorelk_device::DeviceError> run;
    const double seconds = seconds_of(
        [&] { run = vorelk_device::run_host_exchange(s->layout, s->graph, s->memory, options); });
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
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  report(state, best, memcpy_best, moved);
  state.counters["memcpy_ratio"] = best / memcpy_best;
  const double host = static_cast<double>(s->memory.size());
  state.counters["peak_ratio"] =
      (host + static_cast<double>(peak)) / (host + static_cast<double>(tile_page_bytes));
  state.counters["tile_page_bytes"] = static_cast<double>(tile_page_bytes);
  state.counters["damage"] = static_cast<double>(damage);
  state.counters["intact_bindings"] = static_cast<double>(intact);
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

}  // namespace
