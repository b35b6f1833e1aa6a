// Over random graphs, from a few tiles to the whole device: every binding arrives byte-exact in
// both directions, nothing is written outside its place, split mode leaves host and tile
// memory as complete mode does, and each run reports what a run that judges every write reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "device_test_support.hpp"
#include "exchange_run.hpp"

namespace vorelk_device {
namespace {

namespace rt = vorelk_runtime;
using test_support::Bytes;
using test_support::collect;
using test_support::damage_lines;
using test_support::stage;
using test_support::Staged;

// Input slices lie in the exchange window above the program area (packet words from 0x50160,
// at most 2.1 KiB for an output of 8 KiB); outputs lie outside the window.
constexpr std::uint32_t INPUT_SPACE_BEGIN = 0x51000;
constexpr std::uint32_t INPUT_SPACE_END = 0x54000;
constexpr std::uint32_t OUTPUT_SPACE_BEGIN = 0x54000;
constexpr std::uint32_t OUTPUT_SPACE_END = 0x100000;
constexpr std::uint64_t MAX_OUTPUT_SLICE = 8192;

// Random graphs whose slices never share tile bytes, on `tile_count` tiles: bindings sharded over
// all tiles or over a few, slices given out of file order, gaps in files, initial buffers under
// some outputs.
class GraphMaker {
 public:
  GraphMaker(std::uint64_t seed, std::uint32_t tile_count)
      : rng_(seed),
        tiles_(tile_count),
        input_cursor_(tile_count, INPUT_SPACE_BEGIN),
        output_cursor_(tile_count, OUTPUT_SPACE_BEGIN) {}

  rt::ExecutableGraph make() {
    auto g = test_support::graph({}, {});
    const std::size_t inputs = draw(0, 3);
    const std::size_t outputs = draw(inputs == 0 ? 1 : 0, 3);
    for (std::size_t i = 0; i < inputs; ++i) {
      g.host_inputs.push_back(make_binding("in" + std::to_string(i), true));
    }
    for (std::size_t i = 0; i < outputs; ++i) {
      g.host_outputs.push_back(make_binding("out" + std::to_string(i), false));
    }
    for (const auto& b : g.host_outputs) {
      for (const auto& slice : b.slices) {
        if (draw(0, 3) == 0) {
          rt::InitialBuffer buffer{.tile = static_cast<std::uint16_t>(slice.tile),
                                   .address = slice.tile_address,
                                   .words = std::vector<std::uint32_t>(slice.size / 4)};
          for (auto& word : buffer.words) {
            word = static_cast<std::uint32_t>(rng_());
          }
          g.initial_buffers.push_back(std::move(buffer));
        }
      }
    }
    return g;
  }

 private:
  std::uint64_t draw(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }

  vorelk_package::Binding make_binding(std::string name, bool input) {
    vorelk_package::Binding b = test_support::binding(std::move(name), {});
    // Sharded over every tile, or a few slices on random tiles.
    const bool sharded = draw(0, 1) == 0;
    const std::uint64_t count = sharded ? tiles_ : draw(1, 6);
    const std::uint64_t max_size = input ? 1024 : (tiles_ > 64 ? 1024 : MAX_OUTPUT_SLICE);
    std::uint64_t file_cursor = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      const auto tile = static_cast<std::uint32_t>(sharded ? k : draw(0, tiles_ - 1));
      // Input host offsets stay on the 32-byte grid, so that page cuts keep tile addresses on it.
      const std::uint64_t unit = input ? 32 : 4;
      const std::uint64_t size = 4 * draw(1, max_size / 4);
      file_cursor += unit * draw(0, 2);
      auto& cursor = input ? input_cursor_[tile] : output_cursor_[tile];
      const std::uint32_t end = input ? INPUT_SPACE_END : OUTPUT_SPACE_END;
      cursor = (cursor + 31) / 32 * 32 + static_cast<std::uint32_t>(32 * draw(0, 2));
      if (cursor + size > end) {
        continue;
      }
      b.slices.push_back(test_support::region(tile, cursor, file_cursor, size));
      cursor += static_cast<std::uint32_t>(size);
      file_cursor = (file_cursor + size + unit - 1) / unit * unit;
    }
    std::shuffle(b.slices.begin(), b.slices.end(), rng_);
    return b;
  }

  std::mt19937_64 rng_;
  std::uint32_t tiles_;
  std::vector<std::uint32_t> input_cursor_;
  std::vector<std::uint32_t> output_cursor_;
};

// What tile byte (tile, address) holds before the run: the initial buffers over the pattern.
class TileBytesBefore {
 public:
  explicit TileBytesBefore(const rt::ExecutableGraph& g) {
    for (const auto& buffer : g.initial_buffers) {
      for (std::size_t k = 0; k < buffer.words.size() * 4; ++k) {
        bytes_[{buffer.tile, static_cast<std::uint32_t>(buffer.address + k)}] =
            static_cast<std::uint8_t>(buffer.words[k / 4] >> (8 * (k % 4)));
      }
    }
  }
  std::byte at(std::uint16_t tile, std::uint32_t address) const {
    const auto it = bytes_.find({tile, address});
    return std::byte{it != bytes_.end() ? it->second : pattern_byte(tile, address)};
  }

 private:
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::uint8_t> bytes_;
};

RunReport run(Staged& s, bool split, std::uint16_t coordinator_tile,
              detail::OverwriteJudging judging = detail::OverwriteJudging::UnlessProvenClear) {
  RunOptions options;
  options.tile_fill = TileFill::pattern();
  options.split = split;
  options.coordinator_tile = coordinator_tile;
  // The fast forms together, or the plain forms together.
  auto report = detail::run_host_exchange(s.layout, s.graph, s.memory, options,
                                          detail::OverlapSearch::Tree, judging);
  if (!report) {
    ADD_FAILURE() << report.error().message();
    return RunReport{};
  }
  return std::move(*report);
}

// The run that judges every write reports what the run proven clear reports, and leaves host
// memory as it does.
void expect_same_as_judging_every_write(const rt::ExecutableGraph& g, std::uint64_t seed,
                                        const Staged& fast_run, const RunReport& fast, bool split,
                                        std::uint16_t coordinator_tile) {
  Staged plain_run = stage(g, seed);
  const RunReport plain =
      run(plain_run, split, coordinator_tile, detail::OverwriteJudging::EveryWrite);
  EXPECT_EQ(fast.damage, plain.damage);
  EXPECT_EQ(fast.inputs, plain.inputs);
  EXPECT_EQ(fast.outputs, plain.outputs);
  EXPECT_EQ(fast.program_areas, plain.program_areas);
  EXPECT_EQ(fast.totals, plain.totals);
  EXPECT_EQ(fast.programs, plain.programs);
  EXPECT_TRUE(std::equal(fast_run.memory.bytes().begin(), fast_run.memory.bytes().end(),
                         plain_run.memory.bytes().begin(), plain_run.memory.bytes().end()));
}

bool in_program_area(const std::vector<TileRange>& areas, std::uint16_t tile,
                     std::uint32_t address) {
  return std::any_of(areas.begin(), areas.end(), [&](const TileRange& area) {
    return area.tile == tile && area.begin <= address && address < area.end;
  });
}

// Tile memory of the two runs is the same outside the places of both runs' packet words.
void expect_same_tiles(const RunReport& complete, const RunReport& split) {
  std::vector<TileRange> areas = complete.program_areas;
  areas.insert(areas.end(), split.program_areas.begin(), split.program_areas.end());
  Bytes a(TILE_PAGE_BYTES);
  Bytes b(TILE_PAGE_BYTES);
  for (std::uint32_t tile = 0; tile < DEVICE_TILE_COUNT; ++tile) {
    const auto t = static_cast<std::uint16_t>(tile);
    const TileMemory* x = complete.tiles.find(t);
    const TileMemory* y = split.tiles.find(t);
    for (std::uint32_t page = 0; page < TILE_MEMORY_BYTES && (x || y); page += TILE_PAGE_BYTES) {
      if (!(x && x->page_allocated(page)) && !(y && y->page_allocated(page))) {
        continue;
      }
      complete.tiles.read(t, page, a);
      split.tiles.read(t, page, b);
      for (std::uint32_t i = 0; i < TILE_PAGE_BYTES; ++i) {
        if (a[i] != b[i] && !in_program_area(areas, t, page + i)) {
          FAIL() << "tile " << tile << " byte 0x" << std::hex << page + i << " differs";
        }
      }
    }
  }
}

void check_graph(std::uint64_t seed, std::uint32_t tile_count) {
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(tile_count) + " tiles");
  GraphMaker maker(seed, tile_count);
  const rt::ExecutableGraph g = maker.make();
  Staged complete_run = stage(g, seed);
  Staged split_run = stage(g, seed);
  std::mt19937_64 rng(seed);
  const auto coordinator = static_cast<std::uint16_t>(rng() % tile_count);

  const RunReport complete = run(complete_run, false, 0);
  EXPECT_EQ(damage_lines(complete), std::vector<std::string>{});
  EXPECT_TRUE(complete.intact());
  expect_same_as_judging_every_write(g, seed, complete_run, complete, false, 0);

  // Independently of the report: every input slice's tile bytes are its file's bytes, and every
  // output file holds the tile bytes its slices had before the run.
  for (std::size_t b = 0; b < g.host_inputs.size(); ++b) {
    for (const auto& slice : g.host_inputs[b].slices) {
      Bytes arrived(slice.size);
      complete.tiles.read(static_cast<std::uint16_t>(slice.tile), slice.tile_address, arrived);
      ASSERT_TRUE(std::equal(
          arrived.begin(), arrived.end(),
          complete_run.inputs[b].begin() + static_cast<std::ptrdiff_t>(slice.file_offset)))
          << "input " << b;
    }
  }
  const TileBytesBefore before(g);
  const auto outputs = collect(complete_run);
  for (std::size_t b = 0; b < g.host_outputs.size(); ++b) {
    for (const auto& slice : g.host_outputs[b].slices) {
      for (std::uint64_t k = 0; k < slice.size; ++k) {
        ASSERT_EQ(outputs[b][slice.file_offset + k],
                  before.at(static_cast<std::uint16_t>(slice.tile),
                            static_cast<std::uint32_t>(slice.tile_address + k)))
            << "output " << b << " byte " << slice.file_offset + k;
      }
    }
  }

  const RunReport split = run(split_run, true, coordinator);
  EXPECT_EQ(damage_lines(split), std::vector<std::string>{});
  expect_same_as_judging_every_write(g, seed, split_run, split, true, coordinator);
  EXPECT_EQ(split.inputs, complete.inputs);
  EXPECT_EQ(split.outputs, complete.outputs);
  EXPECT_TRUE(std::equal(complete_run.memory.bytes().begin(), complete_run.memory.bytes().end(),
                         split_run.memory.bytes().begin(), split_run.memory.bytes().end()));
  expect_same_tiles(complete, split);
}

TEST(RunHostExchangeProperties, RandomGraphsArriveIntactInBothModes) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    check_graph(seed, 1 + static_cast<std::uint32_t>(seed % 12));
  }
}

TEST(RunHostExchangeProperties, RandomGraphsArriveIntactAtDeviceScale) {
  for (const std::uint64_t seed : {101u, 102u, 103u}) {
    check_graph(seed, 1472);
  }
}

}  // namespace
}  // namespace vorelk_device
