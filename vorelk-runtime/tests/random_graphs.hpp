#pragma once

// Random executable graphs for the layout's property tests.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/runtime/records.hpp"

namespace vorelk_runtime::test_support {

// Random graphs: a few bindings per direction with a few region slices each, mostly valid, some
// out of file order, overlapping or empty, and in some graphs invalid tiles, misaligned
// addresses or offsets, and ends beyond the layout's limits. A quarter of the graphs are drawn at
// device scale: file offsets log-uniform up to 512 MiB, and output slices up to the 1 MiB a
// tile's sends reach, so that faults that appear only far into a file show. Some bindings are
// sharded, as a compiler lays a tensor over many tiles: up to 300 slices of one size back to
// back in the file, sometimes with one slice out of step or out of the tiles' reach.
//
// A focus draws most bindings of one kind, and few of the others: sharded inputs, some of them
// out of step, off the read window's grid or out of file order (Focus::ShortInputs); inputs of any
// size and alignment (Focus::GeneralInputs); or outputs (Focus::Outputs).
class GraphGenerator {
 public:
  enum class Focus : std::uint8_t { None, ShortInputs, GeneralInputs, Outputs };

  // With `assembly_faults`, the faults are mostly those that only assembling a transfer meets.
  explicit GraphGenerator(std::uint64_t seed, bool assembly_faults = false,
                          Focus focus = Focus::None)
      : rng_(seed), assembly_faults_(assembly_faults), focus_(focus) {}

  ExecutableGraph next() {
    faulty_ = chance(30);
    large_ = chance(25);
    auto inputs = bindings(/*to_tile=*/true);
    return graph(std::move(inputs), bindings(/*to_tile=*/false));
  }

 private:
  using Binding = vorelk_package::Binding;
  using RegionSlice = vorelk_package::RegionSlice;
  static constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }
  bool chance(std::uint64_t percent) { return pick(0, 99) < percent; }
  // From 1 to 2^bits, every power of two as likely as the next.
  std::uint64_t log_uniform(std::uint64_t bits) {
    const std::uint64_t magnitude = pick(0, bits);
    return pick(magnitude == 0 ? 1 : (std::uint64_t{1} << (magnitude - 1)) + 1,
                std::uint64_t{1} << magnitude);
  }

  // The percentage of sharded bindings, and the most bindings, of a direction.
  std::uint64_t sharded_percent(bool to_tile) const {
    switch (focus_) {
      case Focus::ShortInputs:
        return to_tile ? 90 : 20;
      case Focus::GeneralInputs:
        return to_tile ? 0 : 20;
      default:
        return 20;
    }
  }
  std::uint64_t most_bindings(bool to_tile) const {
    const bool focused_on_inputs = focus_ == Focus::ShortInputs || focus_ == Focus::GeneralInputs;
    return focus_ == Focus::None || focused_on_inputs == to_tile ? 3 : 1;
  }

  std::vector<Binding> bindings(bool to_tile) {
    std::vector<Binding> result(pick(0, most_bindings(to_tile)));
    for (Binding& b : result) {
      if (chance(sharded_percent(to_tile))) {
        b = sharded_binding(to_tile);
        continue;
      }
      b = binding({});
      const std::uint64_t count = pick(0, 3);
      for (std::uint64_t i = 0; i < count; ++i) {
        b.slices.push_back(faulty_ && chance(assembly_faults_ ? 40 : 15) ? faulty_region()
                           : large_                                      ? large_region(to_tile)
                                                                         : valid_region());
      }
    }
    return result;
  }

  // Slices of one size (mostly whole 64-byte units up to a Long packet) following one another
  // from a file offset (mostly on the 64-byte grid), each on its own tile; one slice in five
  // bindings is moved or resized, and a faulty graph may hold a faulty slice.
  Binding sharded_binding(bool to_tile) {
    Binding b = binding({});
    const std::uint64_t count = pick(1, 300);
    const std::uint64_t size = chance(80) ? 64 * pick(1, 16) : 4 * pick(1, 1100);
    std::uint64_t file_offset = chance(80) ? 64 * pick(0, 200) : 4 * pick(0, 3000);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto tile = static_cast<std::uint32_t>(i % 2048);
      const auto tile_address = static_cast<std::uint32_t>(to_tile ? 0x50000 + 32 * pick(0, 127)
                                                                   : 0x60000 + 4 * pick(0, 1000));
      b.slices.push_back(region(tile, tile_address, file_offset, size));
      file_offset += size;
    }
    if (chance(25)) {
      RegionSlice& odd = b.slices[pick(0, count - 1)];
      switch (pick(0, 3)) {
        case 0:
          odd.file_offset += 64 * pick(1, 3);
          break;
        case 1:
          odd.size += 64;
          break;
        case 2:
          // Still in step, but past the window's end or on a tile a read cannot name.
          odd.tile_address = static_cast<std::uint32_t>(0x54000 - 32 * pick(0, 4));
          break;
        default:
          odd.tile = static_cast<std::uint32_t>(pick(2048, 4095));
          break;
      }
    }
    if (faulty_ && chance(30)) {
      b.slices[pick(0, count - 1)] = faulty_region();
    }
    if (focus_ == Focus::ShortInputs && chance(10)) {
      // In step, but off the read window's 32-byte grid.
      b.slices[pick(0, count - 1)].tile_address += static_cast<std::uint32_t>(4 * pick(1, 7));
    }
    if (focus_ == Focus::ShortInputs && chance(20)) {
      std::shuffle(b.slices.begin(), b.slices.end(), rng_);
    }
    return b;
  }

  // Plans in both directions: 32-byte aligned tile addresses low in the exchange window and
  // 32-byte aligned file offsets.
  RegionSlice valid_region() {
    return region(static_cast<std::uint32_t>(pick(0, 7)),
                  static_cast<std::uint32_t>(0x50000 + 32 * pick(0, 127)), 32 * pick(0, 200),
                  4 * pick(1, 1500));
  }

  // At device scale, on the 32-byte grid: anywhere in the first 512 MiB of the file; an input
  // slice as small as the exchange window needs, an output slice of up to 1 MiB that ends
  // within the tile's first MiB.
  RegionSlice large_region(bool to_tile) {
    const std::uint64_t file_offset = 32 * (log_uniform(24) - 1);
    if (to_tile) {
      return region(static_cast<std::uint32_t>(pick(0, 2047)),
                    static_cast<std::uint32_t>(0x50000 + 32 * pick(0, 127)), file_offset,
                    4 * pick(1, 1500));
    }
    const std::uint64_t size = 4 * log_uniform(18);
    const std::uint64_t tile_address = 4 * pick(0, (0x100000 - size) / 4);
    return region(static_cast<std::uint32_t>(pick(0, 2047)),
                  static_cast<std::uint32_t>(tile_address), file_offset, size);
  }

  RegionSlice faulty_region() {
    RegionSlice r = valid_region();
    switch (assembly_faults_ && chance(80) ? pick(8, 10) : pick(0, 11)) {
      case 0:
        r.tile = static_cast<std::uint32_t>(pick(4095, 70000));
        break;
      case 1:
        r.tile_address += 4;  // off the 32-byte grid: refused to-tile only
        break;
      case 2:
        r.file_offset += 4 * pick(1, 7);  // host offset off the 32-byte grid
        break;
      case 3:
        r.size = chance(50) ? 0 : pick(1, 6000);
        break;
      case 4:
        r.tile_address = static_cast<std::uint32_t>(0x53000 + 32 * pick(0, 127));  // runs out
        break;
      case 5:
        r.file_offset = 0xFFFFF000 - 64 * pick(0, 3);  // near the host limit
        r.size = 64 * pick(1, 4);
        break;
      case 6:
        r.file_offset = U64_MAX - pick(0, 8192);
        break;
      case 7:
        r.size = U32_MAX + pick(1, 64);
        break;
      case 8:
        r.tile = static_cast<std::uint32_t>(pick(2040, 2056));  // beyond 2047: no close header
        break;
      case 9:
        // Around the reach of a send: to-host data must end by 0x100000.
        r.tile_address = static_cast<std::uint32_t>(0x100000 - 4 * pick(0, 300) + 4 * pick(0, 3));
        break;
      case 10:
        // A data end around 0x20000000, where the command read's Short packet stops reaching.
        r.file_offset = 0x20000000 - 4096 * pick(0, 2) - 4 * pick(15, 40);
        r.size = 4;
        break;
      default:
        r.file_offset = 4 * pick(0, 3000);  // any 4-byte aligned offset
        break;
    }
    return r;
  }

  std::mt19937_64 rng_;
  bool assembly_faults_;
  Focus focus_;
  bool faulty_ = false;
  bool large_ = false;
};

}  // namespace vorelk_runtime::test_support
