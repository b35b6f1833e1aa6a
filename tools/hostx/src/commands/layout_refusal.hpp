#pragma once

// What the tool says when the runtime refuses the layout of a graph file: the place in the file
// that the refusal comes from, the runtime's error and the rule it breaks.

#include "json/graph_json.hpp"
#include "text/diagnostic.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

// The refusal `error` of build_host_layout(file.graph), placed at the value it is about:
// "<path>: <error's message>: <why>", e.g. at the tile address of host_inputs[0].slices[3],
// "host_inputs[0].slices[3].tile_address: host exchange address or length is not encodable:
// host input 'tokens' region slice 3 starts at tile address 0x60000, outside the window ...".
// A refusal of a whole slice is placed at the slice, of a binding at the binding; one of the
// command read or of the graph as a whole has no place in the file.
[[nodiscard]] Diagnostic layout_refusal(const GraphFile& file,
                                        const vorelk_runtime::RuntimeError& error);

// The message for `failure`, located by locate_host_layout_failure in `file.graph`, placed as
// layout_refusal places it.
[[nodiscard]] Diagnostic located_refusal(const GraphFile& file,
                                         const vorelk_runtime::HostLayoutFailure& failure);

}  // namespace hostx
