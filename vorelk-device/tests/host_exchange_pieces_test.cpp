// A run on several threads, its input phase cut into pieces by tiles, against the same run on one:
// the report (every field and the tile memory), the host memory it leaves and any error must be
// the same, over crowded random graphs with hazards, in both modes and fills, with altered
// programs, with layouts grown onto their neighbours and faults planted in any transfer. What must
// stay on one thread (an observer's log, altered programs) is told or called in run order.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "crowded_graphs.hpp"
#include "device_test_support.hpp"
#include "exchange_run.hpp"

namespace vorelk_device {
namespace {

namespace rt = vorelk_runtime;
using test_support::CrowdedGraphs;
using test_support::stage;
using test_support::Staged;

// Fewer graphs under the thread sanitizer, which runs each about twenty times slower.
#if defined(__SANITIZE_THREAD__)
constexpr int GRAPHS = 40;
#else
constexpr int GRAPHS = 240;
#endif

// A written tile page: its tile, its address and its bytes.
struct WrittenPage {
  std::uint16_t tile = 0;
  std::uint32_t address = 0;
  std::vector<std::byte> bytes;

  friend bool operator==(const WrittenPage&, const WrittenPage&) = default;
};

// All that a run shows: its error, or its report with every tile page it wrote; and the host
// memory it left either way.
struct Outcome {
  std::optional<DeviceError> error;
  std::vector<Damage> damage;
  std::vector<BindingResult> inputs;
  std::vector<BindingResult> outputs;
  std::vector<TileRange> program_areas;
  ProgramTrace totals;
  std::uint64_t programs = 0;
  std::vector<WrittenPage> pages;
  std::vector<std::byte> host;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::vector<WrittenPage> written_pages(const DeviceMemory& tiles) {
  std::vector<WrittenPage> pages;
  for (std::uint32_t t = 0; t < DEVICE_TILE_COUNT; ++t) {
    const auto tile = static_cast<std::uint16_t>(t);
    const TileMemory* memory = tiles.find(tile);
    if (memory == nullptr) {
      continue;
    }
    for (std::uint32_t address = 0; address < TILE_MEMORY_BYTES; address += TILE_PAGE_BYTES) {
      if (memory->page_allocated(address)) {
        WrittenPage page{tile, address, std::vector<std::byte>(TILE_PAGE_BYTES)};
        memory->read(address, page.bytes);
        pages.push_back(std::move(page));
      }
    }
  }
  return pages;
}

// How a layout is changed after it is built, the same for every run of one graph.
struct LayoutChange {
  enum class Kind : std::uint8_t {
    None,
    Grow,       // an input transfer carries 32 bytes more, onto what lies after its place
    FarHost,    // a transfer reads or writes past the end of host memory: a fault of the executor
    FarWindow,  // an input transfer lands outside the exchange window: the assembler refuses it
    MoveTile,   // an input transfer runs on another transfer's tile
    ToHost,     // an input transfer writes host memory: the run cut into pieces is run again whole
  };
  Kind kind = Kind::None;
  bool output = false;  // FarHost: an output transfer
  std::uint64_t pick = 0;
  std::uint64_t other = 0;
};

void apply(const LayoutChange& change, Staged& s) {
  if (change.kind == LayoutChange::Kind::None) {
    return;
  }
  auto& transfers = change.output ? s.layout.outputs : s.layout.inputs;
  if (transfers.empty()) {
    return;
  }
  rt::HostTransfer& t = transfers[change.pick % transfers.size()];
  switch (change.kind) {
    case LayoutChange::Kind::Grow:
      t.bytes += 32;
      break;
    case LayoutChange::Kind::FarHost:
      t.host_offset =
          static_cast<std::uint32_t>(s.memory.size() - std::min<std::uint64_t>(s.memory.size(), 4));
      break;
    case LayoutChange::Kind::FarWindow:
      t.tile_address = 0x20000;
      break;
    case LayoutChange::Kind::MoveTile:
      t.physical_tile = transfers[change.other % transfers.size()].physical_tile;
      break;
    case LayoutChange::Kind::ToHost:
      t.direction = rt::HostDirection::ToHost;
      break;
    case LayoutChange::Kind::None:
      break;
  }
}

Outcome run(const rt::ExecutableGraph& g, std::uint64_t seed,
            const std::vector<LayoutChange>& changes, RunOptions options, unsigned threads,
            detail::OverwriteJudging judging) {
  Staged s = stage(g, seed);
  for (const LayoutChange& change : changes) {
    apply(change, s);
  }
  options.threads = threads;
  auto report = detail::run_host_exchange(s.layout, s.graph, s.memory, options,
                                          detail::OverlapSearch::Tree, judging);
  Outcome outcome;
  outcome.host.assign(s.memory.bytes().begin(), s.memory.bytes().end());
  if (!report) {
    outcome.error = report.error();
    return outcome;
  }
  outcome.damage = report->damage;
  outcome.inputs = report->inputs;
  outcome.outputs = report->outputs;
  outcome.program_areas = report->program_areas;
  outcome.totals = report->totals;
  outcome.programs = report->programs;
  outcome.pages = written_pages(report->tiles);
  return outcome;
}

// Over crowded random graphs, both fills, both modes, the fast forms and the plain ones, altered
// programs in some, and layouts changed so that some runs overwrite, write outside their places,
// write host memory in the input phase or fault at a random transfer: a run on 2, 3 or 8 threads
// (and on one per core) shows exactly what the run on one shows.
TEST(RunHostExchangePieces, RunsOnSeveralThreadsShowWhatARunOnOneShows) {
  std::mt19937_64 seeds(0x7EAD5EED);
  CrowdedGraphs maker(seeds());
  int failed = 0;
  int damaged = 0;
  int cut = 0;
  for (int i = 0; i < GRAPHS; ++i) {
    const std::uint64_t seed = seeds();
    const rt::ExecutableGraph g = maker.make();
    if (!rt::build_host_layout(g)) {
      continue;
    }
    SCOPED_TRACE("graph " + std::to_string(i));
    std::mt19937_64 rng(seed);
    RunOptions options;
    options.tile_fill = i % 2 == 0 ? TileFill::zero() : TileFill::pattern();
    options.split = i % 5 == 0;
    options.coordinator_tile = maker.coordinator();
    if (i % 7 == 3) {
      const auto extra = static_cast<std::size_t>(1 + seed % 64);
      options.alter_program = [extra](TransferRef, rt::HostProgramRole,
                                      vorelk_exchange::TileToHostProgram& program) {
        program.packet_words.resize(program.packet_words.size() + extra, 0xA1A1A1A1);
      };
    }
    std::vector<LayoutChange> changes;
    const auto count = static_cast<int>(rng() % 4);
    for (int c = 0; c < count; ++c) {
      changes.push_back(LayoutChange{.kind = static_cast<LayoutChange::Kind>(rng() % 6),
                                     .output = rng() % 4 == 0,
                                     .pick = rng(),
                                     .other = rng()});
    }
    const auto judging = i % 3 == 1 ? detail::OverwriteJudging::EveryWrite
                                    : detail::OverwriteJudging::UnlessProvenClear;
    const Outcome one = run(g, seed, changes, options, 1, judging);
    failed += one.error ? 1 : 0;
    damaged += !one.error && !one.damage.empty() ? 1 : 0;
    cut += !options.split && !options.alter_program ? 1 : 0;
    for (const unsigned threads : {0u, 2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_EQ(run(g, seed, changes, options, threads, judging), one);
    }
  }
  // The comparison covers runs that fail, runs with damage and runs cut into pieces.
  EXPECT_GT(failed, GRAPHS / 10);
  EXPECT_GT(damaged, GRAPHS / 10);
  EXPECT_GT(cut, GRAPHS / 2);
}

// Two bindings of eight input slices, the first on tiles 1 and 3, the second on tile 2, so that a
// run on two threads has a piece for each.
rt::ExecutableGraph two_tile_graph() {
  std::vector<vorelk_package::RegionSlice> first;
  std::vector<vorelk_package::RegionSlice> second;
  for (std::uint32_t k = 0; k < 8; ++k) {
    first.push_back(
        test_support::region(k % 2 == 0 ? 1 : 3, 0x50800 + 0x400 * k, 0x200 * k, 0x200));
    second.push_back(test_support::region(2, 0x50800 + 0x400 * k, 0x200 * k, 0x200));
  }
  return test_support::graph(
      {test_support::binding("a", first), test_support::binding("b", second)},
      {test_support::binding("out", {test_support::region(2, 0x60000, 0, 0x100)})});
}

// The index of the `nth` input transfer on `tile` (negative: from the last).
std::size_t nth_on_tile(const rt::HostLayout& layout, std::uint16_t tile, int nth) {
  std::vector<std::size_t> on_tile;
  for (std::size_t i = 0; i < layout.inputs.size(); ++i) {
    if (layout.inputs[i].physical_tile == tile &&
        layout.inputs[i].direction != rt::HostDirection::CommandRead) {
      on_tile.push_back(i);
    }
  }
  return on_tile[nth >= 0 ? static_cast<std::size_t>(nth)
                          : on_tile.size() - static_cast<std::size_t>(-nth)];
}

// A fault met late in one piece while another piece has damage, or has a fault of its own later
// in the layout (but earlier in its own piece): the error is the one a run on one thread meets,
// that of the first transfer in layout order that faults.
TEST(RunHostExchangePieces, TheErrorIsThatOfTheFirstTransferThatFaults) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, int>> grown;     // tile, nth transfer on it
    std::vector<std::pair<std::uint16_t, int>> faulting;  // the first of these in layout order
  };
  const std::array<Case, 4> cases{{
      {"late fault, damage in another piece", {{1, 0}, {3, 1}}, {{2, -1}}},
      {"late fault in the piece with damage", {{1, 0}}, {{1, -1}}},
      {"two faults, the later one first in its piece", {}, {{2, 0}, {1, -1}}},
      {"two faults, the earlier one last in its piece", {{2, 0}}, {{1, 0}, {2, -1}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run_case = [&](unsigned threads) {
      Staged s = stage(two_tile_graph(), 7);
      std::optional<std::size_t> first;
      for (const auto& [tile, nth] : c.grown) {
        s.layout.inputs[nth_on_tile(s.layout, tile, nth)].bytes += 64;
      }
      for (const auto& [tile, nth] : c.faulting) {
        const std::size_t i = nth_on_tile(s.layout, tile, nth);
        s.layout.inputs[i].host_offset = static_cast<std::uint32_t>(s.memory.size());
        first = std::min(first.value_or(i), i);
      }
      RunOptions options;
      options.threads = threads;
      auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
      EXPECT_FALSE(report.has_value());
      EXPECT_EQ(report ? std::nullopt : report.error().transfer,
                (TransferRef{Phase::Input, *first}));
      return report ? DeviceError{} : report.error();
    };
    EXPECT_EQ(run_case(2), run_case(1));
    EXPECT_EQ(run_case(8), run_case(1));
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// In a child process: leaves the process too little address space for a thread's stack, runs on
// eight threads, and exits with 0 when the run shows `one` (2 and 3: the limit could not be set or
// did not refuse a thread; 1: the run showed something else).
[[noreturn]] void run_without_room_for_threads(const Outcome& one) {
  // The process's address space now, in bytes, and a limit a little above it: enough for the
  // run's own allocations, too little for a thread's stack.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  const std::uint64_t limit =
      pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (std::uint64_t{4} << 20);
  const rlimit address_space{limit, limit};
  if (pages == 0 || setrlimit(RLIMIT_AS, &address_space) != 0) {
    std::_Exit(2);
  }
  try {
    std::thread([] {}).join();
    std::_Exit(3);
  } catch (const std::system_error&) {
  }
  const Outcome eight =
      run(two_tile_graph(), 5, {}, RunOptions{}, 8, detail::OverwriteJudging::UnlessProvenClear);
  std::_Exit(eight == one ? 0 : 1);
}

// Where the system refuses a thread, the pieces that get none run on the calling thread, and the
// run shows what a run on one shows.
TEST(RunHostExchangePieces, PiecesWithoutAThreadRunOnTheCallingOne) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  }
  const Outcome one =
      run(two_tile_graph(), 5, {}, RunOptions{}, 1, detail::OverwriteJudging::UnlessProvenClear);
  ASSERT_FALSE(one.error.has_value());
  EXPECT_EXIT(run_without_room_for_threads(one), ::testing::ExitedWithCode(0), "");
}

// Told of and called for in run order, from one thread, however many threads the run may use.
class Recorder final : public RunObserver {
 public:
  void executed(const ExecutedInstruction& instruction) override {
    transfers.push_back(instruction.transfer);
  }
  void answered(const AnsweredRead& read) override { transfers.push_back(read.transfer); }

  std::vector<TransferRef> transfers;
};

TEST(RunHostExchangePieces, AnObserverAndAlteredProgramsSeeTheRunInOrder) {
  const auto in_order = [](const std::vector<TransferRef>& transfers) {
    return std::is_sorted(transfers.begin(), transfers.end(), [](TransferRef a, TransferRef b) {
      return std::pair(a.phase, a.index) < std::pair(b.phase, b.index);
    });
  };
  Recorder recorder;
  std::vector<TransferRef> altered;
  for (const unsigned threads : {1u, 8u}) {
    Staged s = stage(two_tile_graph(), 3);
    RunOptions options;
    options.threads = threads;
    options.observer = &recorder;
    ASSERT_TRUE(run_host_exchange(s.layout, s.graph, s.memory, options));
    options.observer = nullptr;
    options.alter_program = [&](TransferRef ref, rt::HostProgramRole,
                                vorelk_exchange::TileToHostProgram&) { altered.push_back(ref); };
    ASSERT_TRUE(run_host_exchange(s.layout, s.graph, s.memory, options));
    EXPECT_FALSE(recorder.transfers.empty());
    EXPECT_TRUE(in_order(recorder.transfers));
    EXPECT_EQ(altered.size(), s.layout.inputs.size() + s.layout.outputs.size());
    EXPECT_TRUE(in_order(altered));
    recorder.transfers.clear();
    altered.clear();
  }
}

}  // namespace
}  // namespace vorelk_device
