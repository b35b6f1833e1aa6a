#pragma once

// Package records of the host exchange: bindings with their region slices, and the host
// exchange protocol record written for the device.

#include "vorelk/package/binding.hpp"        // IWYU pragma: export
#include "vorelk/package/host_exchange.hpp"  // IWYU pragma: export
