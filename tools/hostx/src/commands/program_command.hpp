#pragma once

// `program --direction D [--role R] [--tile N --tile-address A] --host-offset H [--bytes B]
// [--packet-address P] [--command-address C] [--zero-read-address Z] [--format text|json]`:
// the tile program of one host transfer in one role, assembled, listed and verified.

#include <optional>
#include <string>

#include "commands/command_result.hpp"
#include "commands/output_format.hpp"
#include "commands/subcommand.hpp"

namespace hostx {

// Every number as written on the command line, decimal or 0x hex; the direction and the role
// by their text names ("to-host", "complete"); an absent option is empty. A to-tile or to-host
// transfer needs the role, tile, tile address and byte count. A command read has only the
// complete role and moves the 4-byte command word into tile 0 at the command address, so it
// takes none of the tile, tile address, byte count and zero-read address. Absent addresses
// default to the runtime's fixed ones.
struct ProgramArguments {
  std::string direction;
  std::optional<std::string> role;
  std::optional<std::string> tile;
  std::optional<std::string> tile_address;
  std::string host_offset;
  std::optional<std::string> bytes;
  std::optional<std::string> packet_address;
  std::optional<std::string> command_address;
  std::optional<std::string> zero_read_address;
  OutputFormat format = OutputFormat::Text;
};

// Exits with EXIT_BAD_INPUT for arguments that do not make a transfer, EXIT_REFUSED when the
// runtime refuses to assemble the program, or when the verifier refuses the assembled program
// (which is still listed).
[[nodiscard]] CommandResult run_program(const ProgramArguments& arguments);

// Adds `program` with its options to the tool's command line.
[[nodiscard]] Subcommand add_program_command(CLI::App& tool);

}  // namespace hostx
