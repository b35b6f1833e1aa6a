#pragma once

// The legend of the host map: every binding (up to LISTED_BINDINGS per direction) with its
// direction, fill, size and pages, and the marks that the picture draws.

#include <span>
#include <string>

#include "host_map/fills.hpp"
#include "host_map/fold.hpp"
#include "host_map/model.hpp"

namespace hostx::host_map {

// Writes the legend from `top` and returns the y coordinate below it. A direction without
// bindings has no part in it, and a mark (reserved bytes, command word, band, slice in no
// binding) is listed only when `rows` draw it: an empty layout's legend is empty.
double draw_legend(std::string& out, const HostMap& map, Fills& fills, std::span<const Row> rows,
                   double top);

}  // namespace hostx::host_map
