#pragma once

#include <string>

#include "vorelk/runtime.hpp"

namespace hostx {

// The SVG picture of the layout's host memory; the graph gives the bindings' names.
//
// One row per page, data pages and the command page, each with an input lane and an output
// lane; every host slice is a box in its binding's colour, labelled with the binding's name
// where it fits. Page 0's reserved first 64 bytes and the command word are marked, page
// offsets run along an axis above and below the rows, and a legend lists the bindings by
// direction. Long runs of pages fold into labelled bands, so the picture stays small and of
// bounded height for any number of pages; host_map/fold.hpp states the rule. Only the first
// call of the layout is drawn (the layout builder makes exactly one).
std::string render_host_map(const vorelk_runtime::ExecutableGraph& graph,
                            const vorelk_runtime::HostLayout& layout);

}  // namespace hostx
