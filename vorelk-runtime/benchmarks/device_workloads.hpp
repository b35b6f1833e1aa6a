#pragma once

// Deterministic compiled graphs for a device of 1472 tiles, shaped like the host exchange of a
// real model at a fraction of the device: one that reads about 1 GiB back from the tiles, and
// one that fills every tile's exchange window with host input. Both keep clear of what the
// layout's programs write (the command word at 0x50000 of tile 0 and each tile's packet area
// from 0x50160, at most 2832 bytes here), as a compiler that places around the reserved ranges
// does, so their runs are intact. The same tile count always gives the same graph.

#include <array>
#include <cstdint>
#include <string_view>

#include "vorelk/runtime/records.hpp"

namespace vorelk_workloads {

inline constexpr std::uint32_t DEVICE_TILES = 1472;

// The tile counts of the three scales: 1/64, 1/8 and all of the device.
inline constexpr std::array<std::uint32_t, 3> SCALE_TILES = {DEVICE_TILES / 64, DEVICE_TILES / 8,
                                                             DEVICE_TILES};

// A workload uses tiles 0 to N - 1, for N from 1 to this count.
inline constexpr std::uint32_t MAX_WORKLOAD_TILES = 2048;

enum class Workload : std::uint8_t {
  // 8 host outputs, each sharded over all tiles in 90112-byte slices; no host input.
  OutputHeavy,
  // 12 host inputs, each sharded over all tiles in 1024-byte slices that fill every tile's
  // exchange window above its first 4 KiB, and one host output of 8192 bytes per tile.
  InputHeavy,
};

inline constexpr std::array<Workload, 2> WORKLOADS = {Workload::OutputHeavy, Workload::InputHeavy};

// Output-heavy: slice b * N + t of all, the slice of binding b on tile t, lies at file offset
// t * OUTPUT_HEAVY_SLICE_BYTES of binding b and at tile address output_heavy_tile_address(b):
// the first OUTPUT_HEAVY_LOW_BINDINGS end at the exchange window, the others follow its first
// 4 KiB, and the last ends at 0xBF000.
inline constexpr std::uint32_t OUTPUT_HEAVY_BINDINGS = 8;
inline constexpr std::uint32_t OUTPUT_HEAVY_SLICE_BYTES = 90112;  // 88 KiB
inline constexpr std::uint32_t OUTPUT_HEAVY_LOW_BINDINGS = 3;
inline constexpr std::uint32_t OUTPUT_HEAVY_LOW_ADDRESS = 0x0E000;
inline constexpr std::uint32_t OUTPUT_HEAVY_HIGH_ADDRESS = 0x51000;
[[nodiscard]] constexpr std::uint32_t output_heavy_tile_address(std::uint32_t binding) {
  return binding < OUTPUT_HEAVY_LOW_BINDINGS
             ? OUTPUT_HEAVY_LOW_ADDRESS + binding * OUTPUT_HEAVY_SLICE_BYTES
             : OUTPUT_HEAVY_HIGH_ADDRESS +
                   (binding - OUTPUT_HEAVY_LOW_BINDINGS) * OUTPUT_HEAVY_SLICE_BYTES;
}

// Input-heavy: the slice of input b on tile t lies at file offset t * INPUT_HEAVY_SLICE_BYTES and
// at tile address INPUT_HEAVY_TILE_ADDRESS + b * INPUT_HEAVY_SLICE_BYTES; the output's slice on
// tile t lies at file offset t * INPUT_HEAVY_OUTPUT_BYTES and tile address
// INPUT_HEAVY_OUTPUT_TILE_ADDRESS.
inline constexpr std::uint32_t INPUT_HEAVY_BINDINGS = 12;
inline constexpr std::uint32_t INPUT_HEAVY_SLICE_BYTES = 1024;
inline constexpr std::uint32_t INPUT_HEAVY_TILE_ADDRESS = 0x51000;
inline constexpr std::uint32_t INPUT_HEAVY_OUTPUT_BYTES = 8192;
inline constexpr std::uint32_t INPUT_HEAVY_OUTPUT_TILE_ADDRESS = 0x40000;

// "output_heavy" or "input_heavy".
[[nodiscard]] std::string_view workload_name(Workload workload);

// The graph of `workload` over tiles 0 to `tile_count` - 1 of a device of DEVICE_TILES tiles.
// Requires 1 <= tile_count <= MAX_WORKLOAD_TILES.
[[nodiscard]] vorelk_runtime::ExecutableGraph make_workload(Workload workload,
                                                            std::uint32_t tile_count);

// What the host layout of a workload holds, in closed form.
struct LayoutCounts {
  std::uint64_t input_transfers = 0;  // the command read included
  std::uint64_t output_transfers = 0;
  std::uint64_t pages = 0;  // data pages and the command page
  std::uint64_t input_slices = 0;
  std::uint64_t output_slices = 0;

  friend bool operator==(const LayoutCounts&, const LayoutCounts&) = default;
};

// The counts that build_host_layout(make_workload(workload, tile_count)) gives.
[[nodiscard]] LayoutCounts expected_layout_counts(Workload workload, std::uint32_t tile_count);

// The counts of a built layout, summed over its calls.
[[nodiscard]] LayoutCounts layout_counts(const vorelk_runtime::HostLayout& layout);

}  // namespace vorelk_workloads
