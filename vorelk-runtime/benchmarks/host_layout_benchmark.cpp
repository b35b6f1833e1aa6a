// Throughput of the host layout on large graphs: building the layout, assembling the complete
// program of every transfer it lists, and planning one large tile-to-host transfer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace {

constexpr std::uint32_t SLICES_PER_BINDING = 4;
constexpr std::uint32_t SLICE_BYTES = 1024;
constexpr std::uint32_t TILE_COUNT = 1472;
constexpr std::uint32_t WINDOW_SLOTS = 16;  // 1024-byte tile address slots in the host-read window

// `binding_count` bindings in each direction, each of four 1024-byte region slices spread over
// the tiles and the host-read window: every input slice plans into one or two packets.
vorelk_runtime::ExecutableGraph large_graph(std::uint32_t binding_count) {
  vorelk_runtime::ExecutableGraph graph;
  graph.schedule.tile_count = TILE_COUNT;
  for (std::uint32_t b = 0; b < binding_count; ++b) {
    vorelk_package::Binding binding{
        .name = "binding", .dtype = "u8", .shape = {4096}, .slices = {}};
    for (std::uint32_t s = 0; s < SLICES_PER_BINDING; ++s) {
      const std::uint32_t index = b * SLICES_PER_BINDING + s;
      binding.slices.push_back({
          .tile = index % TILE_COUNT,
          .tile_address =
              vorelk_exchange::EXCHANGE_ADDRESS_BASE + index % WINDOW_SLOTS * SLICE_BYTES,
          .file_offset = std::uint64_t{s} * SLICE_BYTES,
          .size = SLICE_BYTES,
      });
    }
    graph.host_inputs.push_back(binding);
    graph.host_outputs.push_back(std::move(binding));
  }
  return graph;
}

void BM_BuildHostLayout(benchmark::State& state) {
  const auto graph = large_graph(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto layout = vorelk_runtime::build_host_layout(graph);
    benchmark::DoNotOptimize(layout);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2 * SLICES_PER_BINDING);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2 * SLICES_PER_BINDING *
                          SLICE_BYTES);
}
BENCHMARK(BM_BuildHostLayout)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

void BM_AssembleCompletePrograms(benchmark::State& state) {
  const auto layout =
      vorelk_runtime::build_host_layout(large_graph(static_cast<std::uint32_t>(state.range(0))));
  if (!layout) {
    state.SkipWithError(layout.error().message().c_str());
    return;
  }
  std::int64_t transfers = 0;
  for (auto _ : state) {
    for (const auto* list : {&layout->inputs, &layout->outputs}) {
      for (const auto& transfer : *list) {
        auto program = vorelk_runtime::assemble_host_program(
            transfer, vorelk_runtime::HostProgramRole::Complete,
            vorelk_runtime::HOST_PACKET_ADDRESS, vorelk_runtime::HOST_COMMAND_ADDRESS,
            vorelk_runtime::HOST_ZERO_READ_ADDRESS);
        benchmark::DoNotOptimize(program);
        ++transfers;
      }
    }
  }
  state.SetItemsProcessed(transfers);
}
BENCHMARK(BM_AssembleCompletePrograms)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_PlanTileToHost(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto plan = vorelk_exchange::plan_tile_to_host(0, 0, 64, bytes);
    benchmark::DoNotOptimize(plan);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanTileToHost)->Arg(4096)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
