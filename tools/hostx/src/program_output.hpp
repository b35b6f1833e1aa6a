#pragma once

// A program listing written out: as text for people, in aligned columns, or as JSON with the same
// facts as fields.

#include <nlohmann/json.hpp>
#include <string>

#include "program_listing.hpp"

namespace hostx {

[[nodiscard]] std::string program_text(const ProgramListing& listing);
[[nodiscard]] nlohmann::ordered_json program_to_json(const ProgramListing& listing);

}  // namespace hostx
