#pragma once

// Compiler records carried in an executable graph.

#include "vorelk/compiler/schedule.hpp"  // IWYU pragma: export
