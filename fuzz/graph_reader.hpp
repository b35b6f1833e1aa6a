#pragma once

// Small executable graphs read from a fuzz input: up to 3 host inputs and 3 host outputs, each
// with up to 4 region slices of any tile, tile address, file offset and size, biased towards
// the edges of the layout (page and Short-packet limits, 2^32 and 2^64) and, unless the input
// says otherwise, shaped so that the slices can be planned.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "vorelk/runtime.hpp"

namespace fuzz_support {

inline constexpr std::uint32_t MAX_BINDINGS = 3;
inline constexpr std::uint32_t MAX_SLICES = 4;

// Three bits of `shaping` per field decide whether it is shaped: unless all are set, since a
// graph has many slices and one unshaped field mostly refuses the whole graph. Input slices
// land in the host-read window from 32-byte file offsets; output slices come from tile memory
// within the reach of a send. Shaped file offsets also stay small, so that most layouts have few
// pages.
inline void shape_region(std::uint16_t shaping, bool input, vorelk_package::RegionSlice& r) {
  const auto shaped = [shaping](int field) { return ((shaping >> (3 * field)) & 7) != 7; };
  if (shaped(0)) {
    r.size = std::max<std::uint64_t>(4, r.size % (input ? 0x2000 : 0x40000) / 4 * 4);
  }
  if (shaped(1)) {
    const std::uint64_t unit = input ? 32 : 4;
    r.file_offset = r.file_offset / unit * unit;
  }
  if (shaped(2)) {
    r.tile_address =
        input ? 0x50000 + r.tile_address % 0x4000 / 32 * 32 : r.tile_address % 0x100000 / 4 * 4;
  }
  if (shaped(3)) {
    r.tile %= 0x800;
  }
  if (shaped(4)) {
    r.file_offset %= 0x10000;
  }
}

inline vorelk_package::RegionSlice read_region(ByteReader& in, bool input) {
  constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t U32_END = std::uint64_t{U32_MAX} + 1;
  vorelk_package::RegionSlice r;
  r.tile = in.pick<std::uint32_t>({0, 1, 0x7FF, 0x800, 0xFFF, 0x1000, 0xFFFF, 0x10000, U32_MAX});
  r.tile_address =
      in.pick<std::uint32_t>({0, 0x50000, 0x53FE0, 0x54000, 0xFFF00, 0x100000, U32_MAX - 3});
  r.file_offset = in.pick<std::uint64_t>(
      {0, 64, 4096 - 64, 0x1FFFF000, 0x20000000 - 64, U32_END - 0x2000, U32_END, U64_MAX - 0xFFF});
  r.size = in.pick<std::uint64_t>({0, 4, 60, 64, 4096, U32_MAX, U32_END, U64_MAX});
  shape_region(in.u16(), input, r);
  return r;
}

inline std::vector<vorelk_package::Binding> read_bindings(ByteReader& in, bool input) {
  std::vector<vorelk_package::Binding> bindings(in.below(MAX_BINDINGS + 1));
  for (vorelk_package::Binding& b : bindings) {
    b.name = "tensor";
    b.dtype = "u8";
    const std::uint32_t slices = in.below(MAX_SLICES + 1);
    for (std::uint32_t i = 0; i < slices; ++i) {
      b.slices.push_back(read_region(in, input));
    }
  }
  return bindings;
}

inline vorelk_runtime::ExecutableGraph read_graph(ByteReader& in) {
  vorelk_runtime::ExecutableGraph graph;
  graph.schedule.tile_count = 1472;
  graph.host_inputs = read_bindings(in, /*input=*/true);
  graph.host_outputs = read_bindings(in, /*input=*/false);
  return graph;
}

inline std::string describe_graph(const vorelk_runtime::ExecutableGraph& graph) {
  std::string text = "graph:";
  for (const bool input : {true, false}) {
    const auto& bindings = input ? graph.host_inputs : graph.host_outputs;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      text += input ? "\n    input " : "\n    output ";
      text += std::to_string(b) + ":";
      for (const auto& r : bindings[b].slices) {
        text += " {tile " + std::to_string(r.tile) + ", tile address " +
                std::to_string(r.tile_address) + ", file offset " + std::to_string(r.file_offset) +
                ", size " + std::to_string(r.size) + "}";
      }
    }
  }
  return text;
}

}  // namespace fuzz_support
