#pragma once

// The page offset axis of the host map and its grid lines.

#include <string>

#include "host_map/model.hpp"

namespace hostx::host_map {

// Tick labels and marks of the page offsets 0, 1/4, 1/2, 3/4 and 1 page, within
// style::AXIS_HEIGHT from `y`.
void draw_axis(std::string& out, const HostMap& map, double y);

// Faint vertical lines at the ticks from `top` to `bottom`.
void draw_grid(std::string& out, const HostMap& map, double top, double bottom);

}  // namespace hostx::host_map
