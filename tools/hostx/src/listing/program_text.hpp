#pragma once

// A program listing as text for people: a summary, the instructions, the packet words and the
// verifier's verdict, in aligned columns.

#include <string>

#include "listing/program_listing.hpp"

namespace hostx {

[[nodiscard]] std::string program_text(const ProgramListing& listing);

}  // namespace hostx
