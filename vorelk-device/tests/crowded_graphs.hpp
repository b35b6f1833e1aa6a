#pragma once

// Random graphs crowded around what the programs write, for the device's tests of hazards and of
// runs cut into pieces.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "device_test_support.hpp"

namespace vorelk_device::test_support {

// Random graphs crowded around what the programs write: slices start at, just before and just
// after the command word, the packet area and one another, on a few tiles or spread over the
// device, some inputs broadcast to several tiles and some outputs sharing file bytes.
class CrowdedGraphs {
 public:
  explicit CrowdedGraphs(std::uint64_t seed) : rng_(seed) {}

  vorelk_runtime::ExecutableGraph make() {
    auto g = graph({}, {});
    spread_ = draw(0, 3) == 0;
    // A third of the graphs keep clear of the programs and of one another, as a compiler that
    // places around the reserved ranges would.
    clear_ = draw(0, 2) == 0;
    cursors_.clear();
    tiles_.clear();
    const std::uint64_t tile_count = spread_ ? draw(4, 40) : draw(1, 4);
    for (std::uint64_t t = 0; t < tile_count; ++t) {
      tiles_.push_back(static_cast<std::uint32_t>(spread_ ? draw(0, 1471) : t));
    }
    anchors_ = {0x50000, 0x50004, 0x50100, 0x50160, 0x50170, 0x50178, 0x501A0, 0x50400};
    const std::uint64_t inputs = draw(0, 3);
    const std::uint64_t outputs = draw(inputs == 0 ? 1 : 0, 3);
    for (std::uint64_t i = 0; i < inputs; ++i) {
      g.host_inputs.push_back(make_binding("in" + std::to_string(i), true));
    }
    for (std::uint64_t i = 0; i < outputs; ++i) {
      g.host_outputs.push_back(make_binding("out" + std::to_string(i), false));
    }
    return g;
  }

  std::uint16_t coordinator() {
    return static_cast<std::uint16_t>(draw(0, 2) == 0 ? draw(0, 1471) : pick(tiles_));
  }

 private:
  std::uint64_t draw(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }
  template <class T>
  T pick(const std::vector<T>& from) {
    return from[draw(0, from.size() - 1)];
  }

  vorelk_package::Binding make_binding(std::string name, bool input) {
    vorelk_package::Binding b = binding(std::move(name), {});
    const std::uint64_t count = draw(1, 5);
    // Input slices stay on the 32-byte grid of the window and of host memory; outputs on words.
    const std::uint64_t unit = input ? 32 : 4;
    std::uint64_t file_cursor = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint32_t tile = draw(0, 5) == 0 ? 0 : pick(tiles_);
      const std::uint64_t size = draw(0, 3) == 0 ? 4 * draw(1, 16) : 4 * draw(1, 640);
      if (clear_) {
        // Inputs above the program area in the window, outputs outside it; a broadcast input
        // shares file bytes harmlessly.
        auto& cursor = cursors_[{tile, input}];
        if (cursor == 0) {
          cursor = input ? 0x50800 : 0x60000;
        }
        const bool broadcast = input && !b.slices.empty() && draw(0, 3) == 0;
        std::uint64_t file_offset = file_cursor;
        if (broadcast) {
          file_offset = b.slices.back().file_offset;
        } else {
          file_offset += unit * draw(0, 2);
          file_cursor = (file_offset + size + unit - 1) / unit * unit;
        }
        if (cursor + size > (input ? 0x54000u : 0x100000u)) {
          continue;
        }
        b.slices.push_back(region(tile, cursor, file_offset, size));
        cursor = static_cast<std::uint32_t>((cursor + size + 31) / 32 * 32);
        continue;
      }
      const std::int64_t nudge =
          static_cast<std::int64_t>(unit) * (static_cast<std::int64_t>(draw(0, 8)) - 4);
      std::int64_t address = static_cast<std::int64_t>(pick(anchors_)) + nudge;
      address = std::max<std::int64_t>(address, input ? 0x50000 : 0x4F000);
      address = address / static_cast<std::int64_t>(unit) * static_cast<std::int64_t>(unit);
      std::uint64_t file_offset = file_cursor;
      if (!b.slices.empty() && draw(0, 4) == 0) {
        // Shares file bytes with a slice before it: a broadcast input, or outputs that write the
        // same host bytes.
        const auto& earlier = b.slices[draw(0, b.slices.size() - 1)];
        file_offset = earlier.file_offset + unit * draw(0, earlier.size / unit);
      } else {
        file_offset += unit * draw(0, 2);
        file_cursor = (file_offset + size + unit - 1) / unit * unit;
      }
      b.slices.push_back(region(tile, static_cast<std::uint32_t>(address), file_offset, size));
      anchors_.push_back(static_cast<std::uint32_t>(address));
      anchors_.push_back(static_cast<std::uint32_t>(address + static_cast<std::int64_t>(size)));
    }
    std::shuffle(b.slices.begin(), b.slices.end(), rng_);
    return b;
  }

  std::mt19937_64 rng_;
  bool spread_ = false;
  bool clear_ = false;
  std::map<std::pair<std::uint32_t, bool>, std::uint32_t> cursors_;  // by tile and direction
  std::vector<std::uint32_t> tiles_;
  std::vector<std::uint32_t> anchors_;
};

}  // namespace vorelk_device::test_support
