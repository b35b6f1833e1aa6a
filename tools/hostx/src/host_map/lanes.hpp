#pragma once

// One lane of a row: its background, and either a box per host slice (a page) or a band.

#include <string>

#include "host_map/fills.hpp"
#include "host_map/fold.hpp"
#include "host_map/model.hpp"

namespace hostx::host_map {

// Writes <g class="lane" data-direction="in|out"> at vertical offset `y` within its row.
// Every box has a <title> child that names what it holds.
void draw_lane(std::string& out, const HostMap& map, Fills& fills, Direction direction,
               const Row& row, double y);

}  // namespace hostx::host_map
