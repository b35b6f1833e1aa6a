#include "text/nearest_name.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace hostx {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edits between the two names, counting a swap of neighbours as one (optimal string alignment),
// row by row of the usual table.
std::size_t edit_distance(std::string_view left, std::string_view right) {
  const std::size_t width = right.size() + 1;
  std::vector<std::size_t> before_previous(width);
  std::vector<std::size_t> previous(width);
  std::vector<std::size_t> row(width);
  for (std::size_t column = 0; column < width; ++column) {
    previous[column] = column;
  }
  for (std::size_t line = 1; line <= left.size(); ++line) {
    row[0] = line;
    for (std::size_t column = 1; column < width; ++column) {
      const bool same = lower(left[line - 1]) == lower(right[column - 1]);
      row[column] = std::min(
          {previous[column] + 1, row[column - 1] + 1, previous[column - 1] + (same ? 0 : 1)});
      if (line > 1 && column > 1 && lower(left[line - 1]) == lower(right[column - 2]) &&
          lower(left[line - 2]) == lower(right[column - 1])) {
        row[column] = std::min(row[column], before_previous[column - 2] + 1);
      }
    }
    std::swap(before_previous, previous);
    std::swap(previous, row);
  }
  return previous[right.size()];
}

}  // namespace

std::optional<std::string_view> nearest_name(std::string_view given,
                                             std::span<const std::string_view> known) {
  std::optional<std::string_view> nearest;
  std::size_t nearest_distance = 0;
  for (const std::string_view name : known) {
    const std::size_t allowed = std::max<std::size_t>(1, name.size() / 3);
    // The lengths alone set a floor on the distance; a long given name is not compared at all.
    const std::size_t length_gap =
        given.size() > name.size() ? given.size() - name.size() : name.size() - given.size();
    if (length_gap > allowed) {
      continue;
    }
    const std::size_t distance = edit_distance(given, name);
    if (distance <= allowed && (!nearest || distance < nearest_distance)) {
      nearest = name;
      nearest_distance = distance;
    }
  }
  return nearest;
}

}  // namespace hostx
