#pragma once

// A whole host exchange on the virtual device: every input transfer of a layout, then every
// output transfer, each through the program the runtime assembles for it, with a report of what
// arrived intact and of every damage found.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorelk/device/device_error.hpp"
#include "vorelk/device/program_executor.hpp"
#include "vorelk/device/run_observer.hpp"
#include "vorelk/device/tile_memory.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_device {

struct RunOptions {
  TileFill tile_fill = TileFill::zero();
  // Split mode: each to-tile and to-host transfer runs as its Coordinator program on
  // `coordinator_tile` followed by its Source program on the transfer's tile, instead of its
  // Complete program. The command read has only its Complete program.
  bool split = false;
  std::uint16_t coordinator_tile = 0;
  // When set, called with every program after it is assembled and before it runs, so that a test
  // can alter its words and see what the run makes of them.
  std::function<void(TransferRef, vorelk_runtime::HostProgramRole,
                     vorelk_exchange::TileToHostProgram&)>
      alter_program;
  // When set, told of every executed instruction and every answered read, in run order
  // (vorelk/device/run_observer.hpp). Not owned; it must outlive the run.
  RunObserver* observer = nullptr;
  // Threads that run the input phase side by side, each over tiles of its own: 1 (the default)
  // runs the whole exchange on the calling thread, 0 takes one thread per core. The report, host
  // memory and any error are those of a run on one thread. A run with an observer or
  // `alter_program`, in split mode, or whose input phase lies on one tile, runs on one thread.
  unsigned threads = 1;
};

// What a place in memory is: a region slice of a host input or output binding, the command word,
// or nothing.
struct Place {
  enum class Kind : std::uint8_t { None, InputSlice, OutputSlice, CommandWord };
  Kind kind = Kind::None;
  std::uint32_t binding = 0;  // index into the graph's host_inputs or host_outputs
  std::uint32_t slice = 0;    // index into that binding's slices

  friend bool operator==(const Place&, const Place&) = default;
};

struct Damage {
  enum class Kind : std::uint8_t {
    // Tile bytes of `place` overwritten after they arrived (input slices, the command word,
    // during the input phase) or before they were sent (output slices, during the output phase).
    PlaceOverwritten,
    // Tile bytes written by a read answer outside the region slice it belongs to, the command
    // word and the program area.
    TileWriteOutsidePlace,
    // Host bytes written outside the output host range of the transfer that wrote them (every
    // host write during the input phase).
    HostWriteOutsidePlace,
    // Bytes of `place` that did not arrive as they left: tile bytes of an input slice that differ
    // from its file, host bytes of an output slice that differ from the tile bytes. The range
    // runs from the first to the last differing byte; `differing_bytes` counts them.
    BytesDiffer,
  };
  enum class Memory : std::uint8_t { Tile, Host };

  Kind kind = Kind::PlaceOverwritten;
  Memory memory = Memory::Tile;
  std::uint16_t tile = 0;               // the tile of a tile range
  std::uint64_t begin = 0;              // tile address or host offset
  std::uint64_t end = 0;                // one past the last byte
  Place place;                          // the place damaged, None for a write outside every place
  std::optional<TransferRef> transfer;  // the transfer whose write did it, when one did
  std::optional<WriteCause> cause;      // what that write was
  std::uint64_t differing_bytes = 0;    // BytesDiffer only

  friend bool operator==(const Damage&, const Damage&) = default;
};

// What one host binding received.
struct BindingResult {
  std::string name;
  std::uint64_t bytes = 0;         // the bytes of its region slices
  std::uint64_t intact_bytes = 0;  // of those, the bytes that arrived as they left
  std::uint64_t transfers = 0;     // transfers that moved its bytes
  std::uint64_t packets = 0;       // packets that carried them

  [[nodiscard]] bool intact() const { return intact_bytes == bytes; }

  friend bool operator==(const BindingResult&, const BindingResult&) = default;
};

// A stretch of one tile's memory.
struct TileRange {
  std::uint16_t tile = 0;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  friend bool operator==(const TileRange&, const TileRange&) = default;
};

struct RunReport {
  std::vector<BindingResult> inputs;     // per host input binding, in the graph's order
  std::vector<BindingResult> outputs;    // per host output binding
  std::vector<Damage> damage;            // in the order found
  std::vector<TileRange> program_areas;  // where packet words were placed, merged per tile
  ProgramTrace totals;                   // counts summed over every program run (registers: 0)
  std::uint64_t programs = 0;            // programs run
  DeviceMemory tiles{TileFill::zero()};  // tile memory as the run left it

  // Every binding arrived intact and nothing was damaged.
  [[nodiscard]] bool intact() const;
};

// Runs the host exchange of `layout` (built from `graph`) against `host_memory`, which holds the
// staged inputs and receives the outputs. Tile memory starts as `options.tile_fill` with the
// graph's initial buffers written in. The input transfers run in layout order (the command read
// first), then the output transfers, each program at HOST_PACKET_ADDRESS with the command at
// HOST_COMMAND_ADDRESS and the zero-byte read at HOST_ZERO_READ_ADDRESS. Stops at the first fault
// with a DeviceError naming the transfer; damage does not stop a run.
[[nodiscard]] std::expected<RunReport, DeviceError> run_host_exchange(
    const vorelk_runtime::HostLayout& layout, const vorelk_runtime::ExecutableGraph& graph,
    vorelk_runtime::HostMemory& host_memory, const RunOptions& options = {});

// One line for people, e.g. "input 'x' slice 0 tile 3 0x50160..0x50178 overwritten by the
// packet words of input transfer 7".
[[nodiscard]] std::string format_damage(const Damage& damage, const RunReport& report);

}  // namespace vorelk_device
