#pragma once

// Where the host bindings of a graph file lie in it, so that a refusal of the layout can name
// the line and column of the value it is about.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/diagnostic.hpp"

namespace hostx {

// The values of a region slice, in the order of the record's fields.
enum class SliceValue : std::uint8_t { Tile, TileAddress, FileOffset, Size };
inline constexpr std::size_t SLICE_VALUE_COUNT = 4;
// Their keys in a graph file, by SliceValue.
inline constexpr std::array<std::string_view, SLICE_VALUE_COUNT> SLICE_VALUE_KEYS = {
    "tile", "tile_address", "file_offset", "size"};

struct SlicePositions {
  TextPosition slice;                                  // its opening brace
  std::array<TextPosition, SLICE_VALUE_COUNT> values;  // where each value starts, by SliceValue
};

struct BindingPositions {
  TextPosition binding;  // its opening brace
  std::vector<SlicePositions> slices;
};

// Parallel to the graph's host_inputs and host_outputs, binding by binding, slice by slice.
struct GraphPositions {
  std::vector<BindingPositions> host_inputs;
  std::vector<BindingPositions> host_outputs;
};

}  // namespace hostx
