#pragma once

// The rows of the host map: per row its page label, its two lanes, the marks of page 0's
// reserved bytes and of the command word, and a note naming the slices drawn wider than they
// are.

#include <span>
#include <string>

#include "host_map/fills.hpp"
#include "host_map/fold.hpp"
#include "host_map/model.hpp"

namespace hostx::host_map {

// Writes the rows from `top` down, one every style::ROW_PITCH, and a note line more under a row
// with widened slices; gives the y below the last.
double draw_rows(std::string& out, const HostMap& map, Fills& fills, std::span<const Row> rows,
                 double top);

}  // namespace hostx::host_map
