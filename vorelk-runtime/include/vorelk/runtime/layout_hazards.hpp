#pragma once

// Hazards of a host layout, known before anything runs: every write of the layout's own
// programs that lands on bytes still needed, found from the order of the transfers, their tiles
// and ranges and the sizes of their programs alone. No program is executed and no byte moved.
//
// The model, write by write, in the order a run makes them:
// - the input transfers in layout order, then the output transfers;
// - each transfer runs its complete program on its own tile, or in split mode its coordinator
//   program on the coordinator tile and then its source program on its own tile (a command read
//   always runs complete);
// - a program first writes its packet words at the packet address of the tile it runs on;
// - then the answer of a command read writes the 4-byte command word at the command address of
//   tile 0, and that of a to-tile transfer its bytes at its tile range; a to-host transfer
//   writes its bytes into host memory at the host range of its region slice.
// Bytes still needed are an input region slice's tile bytes after they arrived and until the
// input phase ends, the command word's the same, an output region slice's tile bytes until its
// transfer has sent them, and its host bytes after they arrived.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime {

// How a layout's programs are run: each as its complete program, or split between a
// coordinator program on `coordinator_tile` and a source program on the transfer's own tile.
struct ProgramMode {
  bool split = false;
  std::uint16_t coordinator_tile = 0;

  friend bool operator==(const ProgramMode&, const ProgramMode&) = default;
};

// A transfer of a layout: its phase and its index in HostLayout::inputs or HostLayout::outputs.
struct LayoutTransferRef {
  enum class Phase : std::uint8_t { Input, Output };
  Phase phase = Phase::Input;
  std::uint64_t index = 0;

  friend bool operator==(const LayoutTransferRef&, const LayoutTransferRef&) = default;
};

// A place whose bytes a run needs: a region slice of a host input or output binding, or the
// command word.
struct LayoutPlace {
  enum class Direction : std::uint8_t { Input, Output, Command };
  Direction direction = Direction::Input;
  std::uint32_t binding = 0;       // into the graph's host_inputs or host_outputs; 0 for Command
  std::uint32_t region_slice = 0;  // into that binding's slices; 0 for Command

  friend bool operator==(const LayoutPlace&, const LayoutPlace&) = default;
};

// What a write is.
enum class HazardCause : std::uint8_t {
  PacketWords,  // a program's packet words, placed at the packet address of its tile
  Data,         // the bytes of a to-tile transfer's answer, or of a to-host transfer
  CommandWord,  // the command read's answer
};

// One write that lands on bytes still needed.
struct LayoutHazard {
  enum class Memory : std::uint8_t { Tile, Host };

  LayoutPlace place;  // the place damaged
  Memory memory = Memory::Tile;
  std::uint16_t tile = 0;   // the tile of a tile range; for host memory, the writer's tile
  std::uint64_t begin = 0;  // tile address or host offset of the bytes overwritten
  std::uint64_t end = 0;    // one past the last
  LayoutTransferRef writer;
  HazardCause cause = HazardCause::PacketWords;
  LayoutPlace writer_place;  // the place the writing transfer serves
  // The transfer that delivered the bytes overwritten, for bytes that had arrived (input slices,
  // the command word, the host bytes of an output slice); none for an output slice's tile bytes.
  std::optional<LayoutTransferRef> delivered_by;

  friend bool operator==(const LayoutHazard&, const LayoutHazard&) = default;
};

// What a graph says inconsistently about one binding.
struct GraphWarning {
  enum class Kind : std::uint8_t {
    // The binding's shape times its element size (its dtype's) differs from its file size.
    ShapeMismatch,
    // File bytes [begin, end) that no region slice covers: an input's are never staged, an
    // output's never written.
    UncoveredFileBytes,
  };
  Kind kind = Kind::ShapeMismatch;
  LayoutPlace::Direction direction = LayoutPlace::Direction::Input;  // Input or Output
  std::uint32_t binding = 0;
  std::uint64_t begin = 0;  // ShapeMismatch: the shape's bytes; otherwise the first file byte
  std::uint64_t end = 0;    // ShapeMismatch: the file size; otherwise one past the last

  friend bool operator==(const GraphWarning&, const GraphWarning&) = default;
};

struct LayoutHazards {
  std::vector<LayoutHazard> hazards;   // in the order a run meets them
  std::vector<GraphWarning> warnings;  // by direction, binding, then file offset

  friend bool operator==(const LayoutHazards&, const LayoutHazards&) = default;
};

// Every hazard of `layout`, built from `graph`, with its programs placed at `addresses` and run
// in `mode`, and every inconsistency of the graph's bindings. Fails with "host layout does not
// match its graph" when the layout was not made from the graph, and with the assembler's error
// when a program does not assemble at `addresses`. O(n log n) in the layout's records, plus the
// hazards found.
[[nodiscard]] std::expected<LayoutHazards, RuntimeError> find_layout_hazards(
    const ExecutableGraph& graph, const HostLayout& layout,
    const HostTileAddresses& addresses = FIXED_HOST_TILE_ADDRESSES, ProgramMode mode = {});

// A stretch of one tile's memory that a layout's programs write.
struct ReservedTileRange {
  enum class Use : std::uint8_t { PacketWords, CommandWord };
  std::uint16_t tile = 0;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  Use use = Use::PacketWords;

  friend bool operator==(const ReservedTileRange&, const ReservedTileRange&) = default;
};

// The tile ranges that the programs of `layout` write, by tile and then address: on each tile a
// program runs on, its packet area (from the packet address, as long as the longest program's
// packet words there), and on tile 0 the command word when the layout reads one. Region slices
// placed away from them suffer no hazard from the programs. Fails as find_layout_hazards does
// when a program does not assemble at `addresses`.
[[nodiscard]] std::expected<std::vector<ReservedTileRange>, RuntimeError> reserved_tile_ranges(
    const HostLayout& layout, const HostTileAddresses& addresses = FIXED_HOST_TILE_ADDRESSES,
    ProgramMode mode = {});

}  // namespace vorelk_runtime
