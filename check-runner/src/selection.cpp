/*
 * Filters a table of check pointers in one pass, marks the kept checks that are only to be
 * reported, then sorts by name and derives the filtered-out count.
 */
#include "selection.hpp"

#include <algorithm>
#include <string_view>

namespace check_runner::detail {

namespace {

bool name_matches(std::string_view name, std::string_view filter, bool exact) {
  // An empty filter is found at position 0 of any name, so it matches everything unless exact is
  // set.
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  return std::ranges::any_of(
      filters, [&](const std::string& filter) { return name_matches(name, filter, exact); });
}

}  // namespace

Selection select_checks(std::span<const CheckDescriptor* const> checks, const RunOptions& options) {
  Selection selection;
  std::size_t table_size = 0;
  for (const CheckDescriptor* check : checks) {
    if (check == nullptr) {
      continue;
    }
    ++table_size;
    if (!options.filters.empty() && !matches_any(check->name, options.filters, options.exact)) {
      continue;
    }
    // An empty skip list matches nothing, so unlike the filters it needs no test for emptiness.
    if (matches_any(check->name, options.skips, options.exact)) {
      continue;
    }
    if (options.ignored == IgnoredChecks::Only && !check->ignored) {
      continue;
    }
    const bool left_out_by_mode = !options.run_plain_checks && check->kind != CheckKind::Benchmark;
    const bool reported_ignored =
        (check->ignored && options.ignored == IgnoredChecks::Skip) || left_out_by_mode;
    selection.checks.push_back({check, reported_ignored});
  }
  std::ranges::stable_sort(selection.checks, {},
                           [](const SelectedCheck& selected) { return selected.descriptor->name; });
  // Null entries were not counted in table_size: 14 checks with 5 kept give 9, however many nulls
  // the table holds.
  selection.filtered_out = table_size - selection.checks.size();
  return selection;
}

}  // namespace check_runner::detail
