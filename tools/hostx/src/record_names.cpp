/*
 * Translates between enumerators and their names, with a JSON spelling and a command-line
 * spelling. Directions and roles go through constant tables that serve both ways: by enumerator to
 * get a name, by text name to get the enumerator. Packet kinds and sizes are only ever turned into
 * JSON names, so plain switches do for them.
 */
#include "record_names.hpp"

#include <array>

namespace hostx {
namespace {

using vorelk_exchange::HostPacketKind;
using vorelk_exchange::HostPacketSize;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostProgramRole;

// One table row: `direction` is the key when naming, `text` is the key when parsing.
struct DirectionNames {
  HostDirection direction;
  std::string_view json;
  std::string_view text;
};

// A new enumerator needs a row here; without one it is named "Unknown" and cannot be selected by
// name.
constexpr std::array<DirectionNames, 3> DIRECTIONS = {{
    {HostDirection::CommandRead, "CommandRead", "command-read"},
    {HostDirection::ToTile, "ToTile", "to-tile"},
    {HostDirection::ToHost, "ToHost", "to-host"},
}};

struct RoleNames {
  HostProgramRole role;
  std::string_view json;
  std::string_view text;
};

constexpr std::array<RoleNames, 3> ROLES = {{
    {HostProgramRole::Complete, "Complete", "complete"},
    {HostProgramRole::Coordinator, "Coordinator", "coordinator"},
    {HostProgramRole::Source, "Source", "source"},
}};

// A value outside the enumerators, which no record of the runtime holds, is named "Unknown".
constexpr DirectionNames UNKNOWN_DIRECTION = {HostDirection::CommandRead, "Unknown", "unknown"};
// The enumerator only fills the field: the callers of names_of read nothing but the two strings.
constexpr RoleNames UNKNOWN_ROLE = {HostProgramRole::Complete, "Unknown", "unknown"};

// The returned reference points to a constant at namespace scope, so it stays valid for the whole
// run.
const DirectionNames& names_of(HostDirection direction) {
  for (const DirectionNames& names : DIRECTIONS) {
    if (names.direction == direction) {
      return names;
    }
  }
  return UNKNOWN_DIRECTION;
}

const RoleNames& names_of(HostProgramRole role) {
  for (const RoleNames& names : ROLES) {
    if (names.role == role) {
      return names;
    }
  }
  return UNKNOWN_ROLE;
}

}  // namespace

std::string_view json_name(HostDirection direction) {
  return names_of(direction).json;
}
std::string_view json_name(HostProgramRole role) {
  return names_of(role).json;
}
std::string_view text_name(HostDirection direction) {
  return names_of(direction).text;
}
std::string_view text_name(HostProgramRole role) {
  return names_of(role).text;
}

// With no default label, compilers that check enum switches can point out an enumerator left
// without a case; the return after the switch serves values outside the enumerators.
std::string_view json_name(HostPacketKind kind) {
  switch (kind) {
    case HostPacketKind::HostToTile:
      return "HostToTile";
    case HostPacketKind::TileToHost:
      return "TileToHost";
    case HostPacketKind::ZeroByteRead:
      return "ZeroByteRead";
  }
  return "Unknown";
}

std::string_view json_name(HostPacketSize size) {
  switch (size) {
    case HostPacketSize::Short:
      return "Short";
    case HostPacketSize::Long:
      return "Long";
  }
  return "Unknown";
}

// The match is exact and on the text name alone: "to-tile" is found, "ToTile" and "To-Tile" are
// not. "unknown" is not in the table, so it gives no value either.
std::optional<HostDirection> direction_named(std::string_view name) {
  for (const DirectionNames& names : DIRECTIONS) {
    if (names.text == name) {
      return names.direction;
    }
  }
  return std::nullopt;
}

std::optional<HostProgramRole> role_named(std::string_view name) {
  for (const RoleNames& names : ROLES) {
    if (names.text == name) {
      return names.role;
    }
  }
  return std::nullopt;
}

}  // namespace hostx
