#pragma once

// A program listing as JSON: the same facts as the text listing, as fields named after the
// records' own fields.

#include <nlohmann/json.hpp>

#include "listing/program_listing.hpp"

namespace hostx {

[[nodiscard]] nlohmann::ordered_json program_to_json(const ProgramListing& listing);

}  // namespace hostx
