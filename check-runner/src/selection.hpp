#pragma once

// Which checks of a table take part in a run or a listing.

#include <cstddef>
#include <span>
#include <vector>

#include "options.hpp"
#include "vorelk/check_runner/descriptor.hpp"

namespace check_runner::detail {

struct SelectedCheck {
  const CheckDescriptor* descriptor;
  bool ignored;  // reported "ignored" instead of being run
};

struct Selection {
  std::vector<SelectedCheck> checks;  // in name order
  std::size_t filtered_out = 0;       // checks of the table that are not in `checks`
};

// Keeps the checks that match a filter (every check when there is none) and no skip, then applies
// the ignored-checks choice: with --ignored only ignored checks stay, and with --ignored or
// --include-ignored they run like the others. Under --bench (without --test) every selected check
// that is not a benchmark is reported ignored.
[[nodiscard]] Selection select_checks(std::span<const CheckDescriptor* const> checks,
                                      const RunOptions& options);

}  // namespace check_runner::detail
