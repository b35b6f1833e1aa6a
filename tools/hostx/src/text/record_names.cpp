/*
 * Keeps the spellings of four enumerations in constant tables of one row type and answers every
 * query with two generic searches. One search goes from an enumerator to its row, from which the
 * public overloads pick the JSON or text spelling; the other goes from a text spelling back to the
 * enumerator. The public functions only choose the table, so a spelling is changed in one place
 * for both directions.
 */
#include "text/record_names.hpp"

#include <array>
#include <cstddef>

namespace hostx {
namespace {

using vorelk_exchange::HostPacketKind;
using vorelk_exchange::HostPacketSize;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostProgramRole;

// The two names of one enumerator.
template <class Enum>
struct Names {
  // The key for naming and the result of parsing.
  Enum value;
  std::string_view json;
  std::string_view text;
};

// The array size is written out, so a new enumerator needs both a row and a larger count; without
// a row it is named "Unknown".
constexpr std::array<Names<HostDirection>, 3> DIRECTIONS = {{
    {HostDirection::CommandRead, "CommandRead", "command-read"},
    {HostDirection::ToTile, "ToTile", "to-tile"},
    {HostDirection::ToHost, "ToHost", "to-host"},
}};

constexpr std::array<Names<HostProgramRole>, 3> ROLES = {{
    {HostProgramRole::Complete, "Complete", "complete"},
    {HostProgramRole::Coordinator, "Coordinator", "coordinator"},
    {HostProgramRole::Source, "Source", "source"},
}};

constexpr std::array<Names<HostPacketKind>, 3> PACKET_KINDS = {{
    {HostPacketKind::HostToTile, "HostToTile", "host-to-tile"},
    {HostPacketKind::TileToHost, "TileToHost", "tile-to-host"},
    {HostPacketKind::ZeroByteRead, "ZeroByteRead", "zero-byte-read"},
}};

constexpr std::array<Names<HostPacketSize>, 2> PACKET_SIZES = {{
    {HostPacketSize::Short, "Short", "short"},
    {HostPacketSize::Long, "Long", "long"},
}};

// A value outside the enumerators, which no record of the runtime holds, is named "Unknown".
template <class Enum>
constexpr Names<Enum> UNKNOWN = {Enum{}, "Unknown", "unknown"};

// Enum is deduced from the table and from the value, so pairing a value with the table of another
// enumeration does not compile.
template <class Enum, std::size_t N>
const Names<Enum>& names_of(const std::array<Names<Enum>, N>& table, Enum value) {
  for (const Names<Enum>& names : table) {
    if (names.value == value) {
      return names;
    }
  }
  // The fallback has static storage, as the tables do, so the returned reference does not dangle.
  return UNKNOWN<Enum>;
}

// Compares whole spellings, case included, and looks only at the text column: "to-host" gives
// ToHost, while "ToHost" gives nothing.
template <class Enum, std::size_t N>
std::optional<Enum> value_named(const std::array<Names<Enum>, N>& table, std::string_view text) {
  for (const Names<Enum>& names : table) {
    if (names.text == text) {
      return names.value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view json_name(HostDirection direction) {
  return names_of(DIRECTIONS, direction).json;
}
std::string_view json_name(HostProgramRole role) {
  return names_of(ROLES, role).json;
}
std::string_view json_name(HostPacketKind kind) {
  return names_of(PACKET_KINDS, kind).json;
}
std::string_view json_name(HostPacketSize size) {
  return names_of(PACKET_SIZES, size).json;
}

std::string_view text_name(HostDirection direction) {
  return names_of(DIRECTIONS, direction).text;
}
std::string_view text_name(HostProgramRole role) {
  return names_of(ROLES, role).text;
}

// The fallback row lies outside the tables, so "unknown" is not accepted as a name.
std::optional<HostDirection> direction_named(std::string_view name) {
  return value_named(DIRECTIONS, name);
}
std::optional<HostProgramRole> role_named(std::string_view name) {
  return value_named(ROLES, name);
}

}  // namespace hostx
