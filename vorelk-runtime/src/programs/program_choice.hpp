#pragma once

// The one choice of tile program by a transfer's direction and a program's role, which
// assembling, sizing and the verifier's role check all make.

#include <cstdint>
#include <optional>

#include "vorelk/runtime/records.hpp"

namespace vorelk_runtime::detail {

enum class ProgramChoice : std::uint8_t {
  CommandRead,        // the command read's only program: the whole read on tile 0
  ToTileComplete,     // the whole host read, run on the receiving tile
  ToTileCoordinator,  // the coordinating half: the control pair only
  ToTileReceiver,     // the receiving tile's half: the request header only
  ToHostComplete,     // the whole host write: headers, data, close and xreq
  ToHostCoordinator,  // the coordinating half: the xreq words after the transfer's packets
  ToHostSource,       // the source tile's half: headers, data and close
};

// The program of a transfer of `direction` in `role`, or nothing where the direction has no
// program of that role: a command read has only the complete program.
[[nodiscard]] constexpr std::optional<ProgramChoice> program_choice(HostDirection direction,
                                                                    HostProgramRole role) {
  switch (direction) {
    case HostDirection::CommandRead:
      if (role == HostProgramRole::Complete) {
        return ProgramChoice::CommandRead;
      }
      return std::nullopt;
    case HostDirection::ToTile:
      switch (role) {
        case HostProgramRole::Complete:
          return ProgramChoice::ToTileComplete;
        case HostProgramRole::Coordinator:
          return ProgramChoice::ToTileCoordinator;
        case HostProgramRole::Source:
          // The source of a to-tile transfer is its own tile, which receives the data.
          return ProgramChoice::ToTileReceiver;
      }
      return std::nullopt;
    case HostDirection::ToHost:
      switch (role) {
        case HostProgramRole::Complete:
          return ProgramChoice::ToHostComplete;
        case HostProgramRole::Coordinator:
          return ProgramChoice::ToHostCoordinator;
        case HostProgramRole::Source:
          return ProgramChoice::ToHostSource;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vorelk_runtime::detail
