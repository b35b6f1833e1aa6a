#pragma once

// The legend of the host map: every binding (up to LISTED_BINDINGS per direction) with its
// direction, colour, size and pages, and the marks of the picture.

#include <string>

#include "host_map/model.hpp"

namespace hostx::host_map {

// Writes the legend from `top` and returns the y coordinate below it.
double draw_legend(std::string& out, const HostMap& map, double top);

}  // namespace hostx::host_map
