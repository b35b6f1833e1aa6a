#pragma once

// The host layout as text for people: a summary, each direction's pages with the host slices in
// them, then each direction's transfers, in aligned columns with hex addresses.

#include <string>

#include "vorelk/runtime.hpp"

namespace hostx {

// The layout that build_host_layout made of `graph`; the graph gives the bindings' names and
// each direction's end.
[[nodiscard]] std::string layout_text(const vorelk_runtime::ExecutableGraph& graph,
                                      const vorelk_runtime::HostLayout& layout);

}  // namespace hostx
