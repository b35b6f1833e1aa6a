#pragma once

// The report of a run of the virtual device, for people: per binding the bytes moved, transfers,
// packets and whether they arrived intact, then every damage found.

#include <string>

#include "vorelk/device.hpp"

namespace hostx {

[[nodiscard]] std::string run_text(const vorelk_device::RunReport& report);

}  // namespace hostx
