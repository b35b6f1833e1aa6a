#pragma once

// The host layout as JSON: the HostLayout record with the records' own field names, enumerators
// by name ("ToTile") and integers as JSON numbers, and with where each transfer and each host
// slice of the call comes from.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "json/json_stream.hpp"
#include "vorelk/runtime.hpp"
#include "vorelk/runtime/layout_sources.hpp"

namespace hostx {

// A transfer's fields alone, as a program listing shows the transfer it assembles.
[[nodiscard]] nlohmann::ordered_json transfer_to_json(const vorelk_runtime::HostTransfer& transfer);

// Writes the layout, built from `graph`, as JSON to `sink` as it goes, so that no more than a
// piece of the text is held at once. Every transfer and every host slice of the first call has,
// after its record's fields, "binding" ({"index": I, "name": N}, the binding's position in its
// direction and its name) and "region_slice" (the position of the region slice in that
// binding), both from `sources`; the command read comes from no binding and has null for both.
// Fails with the sink's failure.
[[nodiscard]] std::expected<void, std::string> write_layout_json(
    const vorelk_runtime::ExecutableGraph& graph, const vorelk_runtime::HostLayout& layout,
    const vorelk_runtime::LayoutSources& sources, const TextSink& sink);

}  // namespace hostx
