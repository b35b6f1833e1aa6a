#pragma once

// The names of the runtime's enumerators: in JSON, as declared ("ToTile"); on the command line
// and in text, in lower case with hyphens ("to-tile").

#include <optional>
#include <string_view>

#include "vorelk/runtime.hpp"

namespace hostx {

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
