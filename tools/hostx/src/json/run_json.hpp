#pragma once

// The report of a run of the virtual device as JSON: per binding its name, bytes, intact bytes,
// transfers, packets and whether it arrived intact; every damage with its kind, memory, tile,
// range and its line of text.

#include <nlohmann/json.hpp>

#include "vorelk/device.hpp"

namespace hostx {

[[nodiscard]] nlohmann::ordered_json run_to_json(const vorelk_device::RunReport& report);

}  // namespace hostx
