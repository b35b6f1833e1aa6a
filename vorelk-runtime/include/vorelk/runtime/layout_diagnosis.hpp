#pragma once

// Where and why build_host_layout refuses a graph: the binding and region slice (or the command
// read) that the refusal comes from, and the rule it breaks, in words with the numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime {

// The value of a region slice that a refusal is about.
enum class RegionSliceField : std::uint8_t { None, Tile, TileAddress, FileOffset, Size };

// A refusal of build_host_layout, located. `error` is exactly the error build_host_layout
// returns. `direction` is ToTile for a host input, ToHost for a host output, CommandRead for the
// command read, and empty for the graph as a whole. `binding` and `region_slice` index the
// graph's host_inputs or host_outputs and the binding's slices; `transfer` indexes the layout's
// inputs (the command read is 0) or outputs, where the refusal concerns one transfer. `reason`
// is one line saying what is wrong, for example "host input 'tokens' region slice 3 starts at
// tile address 0x60000, outside the window 0x50000..0x53fff that a host-to-tile header can
// name".
struct HostLayoutFailure {
  RuntimeError error;
  std::optional<HostDirection> direction;
  std::optional<std::size_t> binding;
  std::string binding_name;
  std::optional<std::size_t> region_slice;
  RegionSliceField field = RegionSliceField::None;
  std::optional<std::size_t> transfer;
  std::string reason;

  friend bool operator==(const HostLayoutFailure&, const HostLayoutFailure&) = default;
};

// The refusal of build_host_layout(graph), located and explained; empty when the graph is laid
// out. Takes the graph's steps in the builder's order, so it names the same error. Where several
// places are equally to blame it names the first: of region slices that end a binding equally
// far, the first in the binding's order; of an input and an output binding that end equally far
// (the command page past 32 bits), the input, and of bindings of one side, the first; of refused
// region slices or transfers, the first in layout order (inputs, then outputs).
[[nodiscard]] std::optional<HostLayoutFailure> locate_host_layout_failure(
    const ExecutableGraph& graph);

// Why assemble_host_program(transfer, role, packet_address, command_address, zero_read_address)
// refuses, in one line with the numbers: the rule of the transfer it breaks, for example "the
// transfer starts at tile address 0x54000, outside the window 0x50000..0x53fff that a
// host-to-tile header can name", or of the tile addresses, for example "the packet address
// 0x53004 is not a multiple of 8, the grid of the pairs that sends read". Empty when the program
// assembles, and when the refusal is not the exchange encoding's (a role the direction has not).
[[nodiscard]] std::optional<std::string> explain_host_program_refusal(
    const HostTransfer& transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address);

}  // namespace vorelk_runtime
