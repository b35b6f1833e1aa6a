#pragma once

// Records of the host layout runtime: the compiled graph handed to the layout builder, the
// device transfers between host memory and tile memory, and the builder's result.

#include <cstdint>
#include <vector>

#include "vorelk/compiler.hpp"
#include "vorelk/package.hpp"

namespace vorelk_runtime {

// Initial contents of tile memory.
struct InitialBuffer {
  std::uint16_t tile = 0;     // physical tile
  std::uint32_t address = 0;  // byte address in that tile's memory
  std::vector<std::uint32_t> words;

  friend bool operator==(const InitialBuffer&, const InitialBuffer&) = default;
};

// A compiled graph. The host layout reads only `host_inputs` and `host_outputs`, each in file
// order; the other fields are carried.
struct ExecutableGraph {
  vorelk_compiler::Schedule schedule;
  std::vector<InitialBuffer> initial_buffers;
  std::vector<vorelk_package::Binding> outputs;
  std::vector<vorelk_package::Binding> host_inputs;
  std::vector<vorelk_package::Binding> host_outputs;

  friend bool operator==(const ExecutableGraph&, const ExecutableGraph&) = default;
};

enum class HostDirection : std::uint8_t {
  CommandRead = 0,  // the device reads the host command word into tile memory
  ToTile = 1,       // bytes move from host memory into tile memory
  ToHost = 2,       // bytes move from tile memory into host memory
};

// One transfer between host memory and the memory of one tile.
struct HostTransfer {
  HostDirection direction = HostDirection::CommandRead;
  std::uint16_t physical_tile = 0;
  std::uint32_t tile_address = 0;  // byte address in that tile's memory
  std::uint32_t host_offset = 0;   // host offset of the first byte
  std::uint32_t bytes = 0;

  friend bool operator==(const HostTransfer&, const HostTransfer&) = default;
};

// Which tile program of a transfer is wanted. A transfer split between two programs has a
// coordinator, assembled without knowledge of the transfer's tile, and a source, the program
// of the transfer's own tile. A command read has only the complete program.
enum class HostProgramRole : std::uint8_t { Complete = 0, Coordinator = 1, Source = 2 };

// The result of the host layout builder.
struct HostLayout {
  std::vector<HostTransfer> inputs;   // the command read first (with host inputs), then to-tile
  std::vector<HostTransfer> outputs;  // to-host transfers
  vorelk_package::HostExchange protocol;

  friend bool operator==(const HostLayout&, const HostLayout&) = default;
};

}  // namespace vorelk_runtime
