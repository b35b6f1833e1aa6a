#pragma once

// Host layout runtime: the records of the host exchange, binding sizing and host slices, the
// command read, the host layout builder, and the tile program of one host transfer in one role.

#include "vorelk/runtime/host_layout_builder.hpp"    // IWYU pragma: export
#include "vorelk/runtime/host_memory.hpp"            // IWYU pragma: export
#include "vorelk/runtime/host_program.hpp"           // IWYU pragma: export
#include "vorelk/runtime/host_program_verifier.hpp"  // IWYU pragma: export
#include "vorelk/runtime/host_slices.hpp"            // IWYU pragma: export
#include "vorelk/runtime/host_transfers.hpp"         // IWYU pragma: export
#include "vorelk/runtime/layout_diagnosis.hpp"       // IWYU pragma: export
#include "vorelk/runtime/layout_hazards.hpp"         // IWYU pragma: export
#include "vorelk/runtime/records.hpp"                // IWYU pragma: export
#include "vorelk/runtime/runtime_error.hpp"          // IWYU pragma: export
#include "vorelk/runtime/tile_addresses.hpp"         // IWYU pragma: export
