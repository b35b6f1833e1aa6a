#pragma once

// The names of the libraries' enumerators, from their tables of names: in JSON, as declared
// ("ToTile"); on the command line and in text, in lower case with hyphens ("to-tile").

#include <optional>
#include <string_view>
#include <type_traits>

#include "vorelk/exchange/record_fields.hpp"
#include "vorelk/runtime/record_fields.hpp"

namespace hostx {

// The name an enumerator is declared with, as its library's table of names gives it, or
// `otherwise` for a value that is none of them. The table's header (record_fields.hpp of the
// enumeration's library) must be included where this is used.
template <class Enum>
[[nodiscard]] std::string_view declared_name(Enum value, std::string_view otherwise) {
  for (const auto& [enumerator, name] : enumerator_names(std::type_identity<Enum>{})) {
    if (enumerator == value) {
      return name;
    }
  }
  return otherwise;
}

[[nodiscard]] std::string_view json_name(vorelk_runtime::HostDirection direction);
[[nodiscard]] std::string_view json_name(vorelk_runtime::HostProgramRole role);
[[nodiscard]] std::string_view json_name(vorelk_exchange::HostPacketKind kind);
[[nodiscard]] std::string_view json_name(vorelk_exchange::HostPacketSize size);

[[nodiscard]] std::string_view text_name(vorelk_runtime::HostDirection direction);
[[nodiscard]] std::string_view text_name(vorelk_runtime::HostProgramRole role);

// The enumerator whose text name is `name`.
[[nodiscard]] std::optional<vorelk_runtime::HostDirection> direction_named(std::string_view name);
[[nodiscard]] std::optional<vorelk_runtime::HostProgramRole> role_named(std::string_view name);

}  // namespace hostx
