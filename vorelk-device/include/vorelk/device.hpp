#pragma once

// The virtual device: tile memory, the execution of assembled tile programs against tile memory
// and host memory, and whole host exchanges of a layout with a report of what arrived.

#include "vorelk/device/device_error.hpp"       // IWYU pragma: export
#include "vorelk/device/host_exchange_run.hpp"  // IWYU pragma: export
#include "vorelk/device/program_executor.hpp"   // IWYU pragma: export
#include "vorelk/device/run_observer.hpp"       // IWYU pragma: export
#include "vorelk/device/tile_memory.hpp"        // IWYU pragma: export
