#pragma once

// Sets of byte ranges of one tile, kept as ordered maps from the first byte of each range to
// what the range holds; the ranges of one map never overlap. They record damage per range, never
// per byte.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace vorelk_device::detail {

// Calls visit(begin, entry) for every range of `ranges` that overlaps [begin, end), in address
// order; `end_of(first, entry)` gives the end of the range that starts at `first`.
template <class Map, class EndOf, class Visit>
void for_each_overlap(Map& ranges, std::uint32_t begin, std::uint32_t end, EndOf end_of,
                      Visit&& visit) {
  auto it = ranges.upper_bound(begin);
  if (it != ranges.begin() && end_of(std::prev(it)->first, std::prev(it)->second) > begin) {
    --it;
  }
  for (; it != ranges.end() && it->first < end; ++it) {
    visit(it->first, it->second);
  }
}

// A range's owner: the range runs to `end`.
template <class Value>
struct Owned {
  std::uint32_t end;
  Value value;
};

// Removes [begin, end) from `ranges`, keeping the parts of cut ranges that lie outside it.
template <class Value>
void erase_range(std::map<std::uint32_t, Owned<Value>>& ranges, std::uint32_t begin,
                 std::uint32_t end) {
  auto it = ranges.upper_bound(begin);
  if (it != ranges.begin() && std::prev(it)->second.end > begin) {
    --it;
  }
  while (it != ranges.end() && it->first < end) {
    const std::uint32_t first = it->first;
    const Owned<Value> owned = it->second;
    it = ranges.erase(it);
    if (first < begin) {
      ranges.emplace(first, Owned<Value>{begin, owned.value});
    }
    if (owned.end > end) {
      it = ranges.emplace(end, Owned<Value>{owned.end, owned.value}).first;
      ++it;
    }
  }
}

// Adds [begin, end) to a set of ranges (first byte to end), merging it with every range it
// touches or overlaps.
inline void merge_range(std::map<std::uint32_t, std::uint32_t>& ranges, std::uint32_t begin,
                        std::uint32_t end) {
  auto it = ranges.upper_bound(begin);
  if (it != ranges.begin() && std::prev(it)->second >= begin) {
    --it;
  }
  while (it != ranges.end() && it->first <= end) {
    begin = std::min(begin, it->first);
    end = std::max(end, it->second);
    it = ranges.erase(it);
  }
  ranges.emplace(begin, end);
}

}  // namespace vorelk_device::detail
