#pragma once

// The hazards of a layout and the inconsistencies of its graph in words, one message each, with
// the numbers: what is damaged, which bytes, by what write of which transfer.

#include <optional>
#include <string>

#include "vorelk/runtime.hpp"

namespace hostx {

// "host input 'tokens' region slice 0 (tile 3, 0x50000..0x50800): bytes 0x50160..0x50178 are
// overwritten by the packet words of input transfer 2 after they arrive with input transfer 1".
[[nodiscard]] std::string hazard_message(const vorelk_runtime::ExecutableGraph& graph,
                                         const vorelk_runtime::LayoutHazard& hazard);

// For a hazard whose writer carries the data of another place: "the data of host input 'mask'
// region slice 0 (tile 3, 0x50100..0x50200), moved by input transfer 4, lands there".
[[nodiscard]] std::optional<std::string> hazard_note(const vorelk_runtime::ExecutableGraph& graph,
                                                     const vorelk_runtime::LayoutHazard& hazard);

// "host input 'tokens': f32 of shape [4, 16] is 256 bytes, but its region slices end at byte
// 252", or "host output 'logits': file bytes 0x0..0x40 lie in no region slice and are never
// written".
[[nodiscard]] std::string graph_warning_message(const vorelk_runtime::ExecutableGraph& graph,
                                                const vorelk_runtime::GraphWarning& warning);

// "host input 'tokens' region slice 0", "host output 'x' region slice 2", "the command word".
[[nodiscard]] std::string place_name(const vorelk_runtime::ExecutableGraph& graph,
                                     const vorelk_runtime::LayoutPlace& place);

}  // namespace hostx
