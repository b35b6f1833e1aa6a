#pragma once

// The rows of the host map: per row its page label, its two lanes, and the marks of page 0's
// reserved bytes and of the command word.

#include <string>
#include <vector>

#include "host_map/fold.hpp"
#include "host_map/model.hpp"

namespace hostx::host_map {

// Writes the rows from `top` down, one every style::ROW_PITCH.
void draw_rows(std::string& out, const HostMap& map, const std::vector<Row>& rows, double top);

}  // namespace hostx::host_map
