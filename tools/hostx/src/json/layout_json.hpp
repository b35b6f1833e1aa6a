#pragma once

// The host layout as JSON: the HostLayout record and nothing else, with the records' own field
// names, enumerators by name ("ToTile") and integers as JSON numbers.

#include <nlohmann/json.hpp>

#include "vorelk/runtime.hpp"

namespace hostx {

[[nodiscard]] nlohmann::ordered_json transfer_to_json(const vorelk_runtime::HostTransfer& transfer);
[[nodiscard]] nlohmann::ordered_json layout_to_json(const vorelk_runtime::HostLayout& layout);

}  // namespace hostx
