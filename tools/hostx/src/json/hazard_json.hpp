#pragma once

// Hazards and run damage as JSON, in the same terms on both sides, so that a script can set the
// findings of `check` beside the damage of `run`:
//   "place":    {"direction": "input"|"output"|"command",
//                "binding": {"index": I, "name": N} or null, "region_slice": J or null}
//   "transfer": {"direction": "input"|"output", "index": K}, the writer
//   "cause":    "packet_words"|"data"|"command_word"
//   "memory":   "Tile"|"Host", with "tile", "begin" and "end" (tile addresses or host offsets)

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "vorelk/device.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

// A place: `name` is the binding's name, unused for the command word.
[[nodiscard]] nlohmann::ordered_json place_json(const vorelk_runtime::LayoutPlace& place,
                                                std::string_view name);
[[nodiscard]] nlohmann::ordered_json transfer_json(
    const vorelk_runtime::LayoutTransferRef& transfer);
[[nodiscard]] const char* cause_name(vorelk_runtime::HazardCause cause);

// {"hazards": [...], "inconsistencies": [...]}: each hazard's place, memory, tile, begin, end,
// transfer, cause, delivered_by (a transfer or null) and text; each inconsistency's kind
// ("shape_mismatch", "uncovered_file_bytes"), direction, binding, begin, end and text.
[[nodiscard]] nlohmann::ordered_json hazards_to_json(const vorelk_runtime::ExecutableGraph& graph,
                                                     const vorelk_runtime::LayoutHazards& found);

// The place, transfer and cause of a run's damage in those terms: place null for bytes outside
// every place, transfer and cause null for bytes that differ.
void add_damage_terms(nlohmann::ordered_json& entry, const vorelk_device::Damage& damage,
                      const vorelk_device::RunReport& report);

}  // namespace hostx
