// The whole path from a graph to its collected outputs, run from many threads at once over one
// shared graph (and, in a second variant, one shared layout): every thread must get exactly what
// a single-threaded run gets. The libraries keep no state between calls, so any difference, or
// any report of the thread sanitizer in the `tsan` build, is a fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device_test_support.hpp"

namespace vorelk_device {
namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using test_support::Bytes;

constexpr unsigned THREADS = 8;
constexpr unsigned ROUNDS = 4;
constexpr std::uint32_t TILES = 16;
constexpr std::uint32_t COMMAND = 0x7EAD0003;

// Input slices lie in the host-read window above the packet words; outputs outside it.
constexpr std::uint32_t INPUT_SPACE_BEGIN = 0x51000;
constexpr std::uint32_t INPUT_SPACE_END = 0x54000;
constexpr std::uint32_t OUTPUT_SPACE_BEGIN = 0x54000;
constexpr std::uint32_t OUTPUT_SPACE_END = 0x100000;

// Three input and three output bindings of about 60 slices each, spread over TILES tiles and
// given out of file order, with initial buffers under some output slices: 360 region slices
// and about 570 transfers.
rt::ExecutableGraph shared_graph() {
  std::mt19937_64 rng(0x5EED7EAD);
  const auto draw = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  std::vector<std::uint32_t> input_cursor(TILES, INPUT_SPACE_BEGIN);
  std::vector<std::uint32_t> output_cursor(TILES, OUTPUT_SPACE_BEGIN);
  const auto make_binding = [&](std::string name, bool input) {
    vorelk_package::Binding b = test_support::binding(std::move(name), {});
    std::uint64_t file_cursor = 0;
    while (b.slices.size() < 60) {
      const auto tile = static_cast<std::uint32_t>(draw(0, TILES - 1));
      // Input host offsets stay on the 32-byte grid, so that page cuts keep tile addresses on it.
      const std::uint64_t unit = input ? 32 : 4;
      const std::uint64_t size = 4 * draw(1, input ? 160 : 1200);
      auto& cursor = input ? input_cursor[tile] : output_cursor[tile];
      cursor = (cursor + 31) / 32 * 32 + static_cast<std::uint32_t>(32 * draw(0, 2));
      if (cursor + size > (input ? INPUT_SPACE_END : OUTPUT_SPACE_END)) {
        continue;
      }
      file_cursor += unit * draw(0, 2);
      b.slices.push_back(test_support::region(tile, cursor, file_cursor, size));
      cursor += static_cast<std::uint32_t>(size);
      file_cursor = (file_cursor + size + unit - 1) / unit * unit;
    }
    std::shuffle(b.slices.begin(), b.slices.end(), rng);
    return b;
  };
  auto g = test_support::graph({}, {});
  for (const char* name : {"tokens", "positions", "mask"}) {
    g.host_inputs.push_back(make_binding(name, true));
  }
  for (const char* name : {"logits", "cache", "scores"}) {
    g.host_outputs.push_back(make_binding(name, false));
  }
  for (const auto& b : g.host_outputs) {
    for (std::size_t k = 0; k < b.slices.size(); k += 3) {
      const auto& slice = b.slices[k];
      rt::InitialBuffer buffer{.tile = static_cast<std::uint16_t>(slice.tile),
                               .address = slice.tile_address,
                               .words = std::vector<std::uint32_t>(slice.size / 4)};
      for (auto& word : buffer.words) {
        word = static_cast<std::uint32_t>(rng());
      }
      g.initial_buffers.push_back(std::move(buffer));
    }
  }
  return g;
}

// Everything a run of the whole path produces, in a form that compares with ==.
struct PathResult {
  rt::HostLayout layout;
  std::vector<ex::TileToHostProgram> programs;  // every transfer in every role it has
  std::vector<std::string> verdicts;            // the verifier's message per program, "" when ok
  Bytes host_memory;                            // after the run
  std::vector<BindingResult> inputs;
  std::vector<BindingResult> outputs;
  std::vector<Damage> damage;
  std::vector<TileRange> program_areas;
  ProgramTrace totals;
  std::uint64_t run_programs = 0;
  std::vector<Bytes> tile_bytes;  // every region slice's tile bytes after the run
  std::vector<Bytes> collected;   // the output files
  std::string failure;            // the first call that failed, if one did
};

std::vector<rt::HostProgramRole> roles_of(const rt::HostTransfer& transfer) {
  if (transfer.direction == rt::HostDirection::CommandRead) {
    return {rt::HostProgramRole::Complete};
  }
  return {rt::HostProgramRole::Complete, rt::HostProgramRole::Coordinator,
          rt::HostProgramRole::Source};
}

RunOptions options_for(bool split) {
  RunOptions options;
  options.tile_fill = TileFill::pattern();
  options.split = split;
  options.coordinator_tile = 7;
  return options;
}

// Builds the layout of `graph` (or reads `shared_layout` when given), assembles and verifies
// every program, stages `inputs` into host memory of its own, runs the exchange and collects the
// outputs into buffers of its own.
PathResult run_path(const rt::ExecutableGraph& graph, const rt::HostLayout* shared_layout,
                    const std::vector<Bytes>& inputs, bool split) {
  PathResult result;
  rt::HostLayout own_layout;
  if (shared_layout == nullptr) {
    auto built = rt::build_host_layout(graph);
    if (!built) {
      result.failure = "build_host_layout: " + built.error().message();
      return result;
    }
    own_layout = std::move(*built);
  }
  const rt::HostLayout& layout = shared_layout != nullptr ? *shared_layout : own_layout;
  result.layout = layout;

  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const rt::HostTransfer& transfer : *transfers) {
      for (const rt::HostProgramRole role : roles_of(transfer)) {
        auto program = rt::assemble_host_program(transfer, role, rt::FIXED_HOST_TILE_ADDRESSES);
        if (!program) {
          result.failure = "assemble_host_program: " + program.error().message();
          return result;
        }
        const auto verdict =
            rt::verify_host_program(*program, transfer, role, rt::FIXED_HOST_TILE_ADDRESSES);
        result.verdicts.push_back(verdict ? std::string() : verdict.error().message());
        result.programs.push_back(std::move(*program));
      }
    }
  }

  auto memory = rt::HostMemory::for_layout(layout);
  if (!memory) {
    result.failure = "HostMemory::for_layout: " + memory.error().message();
    return result;
  }
  const std::vector<std::span<const std::byte>> files(inputs.begin(), inputs.end());
  if (auto staged = rt::stage_inputs(layout, graph, files, COMMAND, *memory); !staged) {
    result.failure = "stage_inputs: " + staged.error().message();
    return result;
  }
  auto report = run_host_exchange(layout, graph, *memory, options_for(split));
  if (!report) {
    result.failure = "run_host_exchange: " + report.error().message();
    return result;
  }
  result.inputs = report->inputs;
  result.outputs = report->outputs;
  result.damage = report->damage;
  result.program_areas = report->program_areas;
  result.totals = report->totals;
  result.run_programs = report->programs;
  for (const auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
    for (const auto& b : *bindings) {
      for (const auto& slice : b.slices) {
        Bytes bytes(slice.size);
        report->tiles.read(static_cast<std::uint16_t>(slice.tile), slice.tile_address, bytes);
        result.tile_bytes.push_back(std::move(bytes));
      }
    }
  }
  for (const auto& b : graph.host_outputs) {
    result.collected.emplace_back(*rt::binding_size(b));
  }
  const std::vector<std::span<std::byte>> outputs(result.collected.begin(), result.collected.end());
  if (auto collected = rt::collect_outputs(layout, graph, *memory, outputs); !collected) {
    result.failure = "collect_outputs: " + collected.error().message();
    return result;
  }
  const auto host = memory->bytes();
  result.host_memory.assign(host.begin(), host.end());
  return result;
}

// The first part in which `got` differs from `want`, or "" when they are equal.
std::string first_difference(const PathResult& got, const PathResult& want) {
  if (got.failure != want.failure) {
    return "failure '" + got.failure + "'";
  }
  if (got.layout != want.layout) {
    return "layout";
  }
  if (got.programs.size() != want.programs.size()) {
    return "program count";
  }
  for (std::size_t k = 0; k < got.programs.size(); ++k) {
    if (got.programs[k] != want.programs[k]) {
      return "program " + std::to_string(k);
    }
    if (got.verdicts[k] != want.verdicts[k]) {
      return "verdict of program " + std::to_string(k) + ": '" + got.verdicts[k] + "'";
    }
  }
  const std::pair<bool, const char*> parts[] = {
      {got.host_memory == want.host_memory, "host memory"},
      {got.inputs == want.inputs, "report inputs"},
      {got.outputs == want.outputs, "report outputs"},
      {got.damage == want.damage, "report damage"},
      {got.program_areas == want.program_areas, "report program areas"},
      {got.totals == want.totals, "report totals"},
      {got.run_programs == want.run_programs, "report program count"},
      {got.tile_bytes == want.tile_bytes, "tile bytes"},
      {got.collected == want.collected, "collected outputs"},
  };
  for (const auto& [equal, name] : parts) {
    if (!equal) {
      return name;
    }
  }
  return "";
}

// The shared graph, its input files and the single-threaded results, made once.
struct Shared {
  rt::ExecutableGraph graph = shared_graph();
  std::vector<Bytes> inputs;
  PathResult reference[2];  // complete, split

  Shared() {
    std::mt19937_64 rng(0xF11E5);
    for (const auto& b : graph.host_inputs) {
      inputs.push_back(test_support::random_bytes(rng, *rt::binding_size(b)));
    }
    for (const bool split : {false, true}) {
      reference[split] = run_path(graph, nullptr, inputs, split);
    }
  }
};

const Shared& shared() {
  static const Shared made;
  return made;
}

// Runs the path ROUNDS times on each of THREADS threads, all started together, and returns what
// differed from the single-threaded run, one line per round that differed.
std::vector<std::string> differences_from_threads(const rt::HostLayout* shared_layout) {
  const Shared& s = shared();
  std::vector<std::vector<std::string>> found(THREADS);
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (unsigned round = 0; round < ROUNDS; ++round) {
        // Threads and rounds alternate between complete and split mode.
        const bool split = (t + round) % 2 == 1;
        const PathResult got = run_path(s.graph, shared_layout, s.inputs, split);
        const std::string difference = first_difference(got, s.reference[split]);
        if (!difference.empty()) {
          found[t].push_back("thread " + std::to_string(t) + " round " + std::to_string(round) +
                             ": " + difference);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::vector<std::string> all;
  for (const auto& lines : found) {
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}

// The single-threaded run is itself sound, so that agreeing with it means something: the graph
// is as large as intended, every program verifies, and every binding arrives intact.
TEST(HostExchangeThreads, SingleThreadedRunIsIntact) {
  const Shared& s = shared();
  std::size_t slices = 0;
  for (const auto* bindings : {&s.graph.host_inputs, &s.graph.host_outputs}) {
    for (const auto& b : *bindings) {
      slices += b.slices.size();
    }
  }
  EXPECT_EQ(slices, 360u);
  for (const PathResult& reference : s.reference) {
    ASSERT_EQ(reference.failure, "");
    EXPECT_GT(reference.layout.inputs.size() + reference.layout.outputs.size(), 500u);
    EXPECT_EQ(std::count(reference.verdicts.begin(), reference.verdicts.end(), std::string()),
              static_cast<std::ptrdiff_t>(reference.verdicts.size()));
    EXPECT_EQ(reference.damage, std::vector<Damage>{});
    for (const auto* results : {&reference.inputs, &reference.outputs}) {
      for (const BindingResult& binding : *results) {
        EXPECT_TRUE(binding.intact()) << binding.name;
      }
    }
  }
  EXPECT_EQ(s.reference[0].collected, s.reference[1].collected);
  EXPECT_NE(s.reference[0].run_programs, s.reference[1].run_programs);
}

TEST(HostExchangeThreads, EveryThreadBuildsTheSameLayoutAndRunsItAlike) {
  EXPECT_EQ(differences_from_threads(nullptr), std::vector<std::string>{});
}

TEST(HostExchangeThreads, EveryThreadRunsOneSharedLayoutAlike) {
  const rt::HostLayout layout = shared().reference[0].layout;
  EXPECT_EQ(differences_from_threads(&layout), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorelk_device
