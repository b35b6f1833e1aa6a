#pragma once

// Sets of byte ranges of one tile, kept as ordered maps from the first byte of each range to
// what the range holds, or flat in address order; the ranges of one set never overlap. They
// record damage per range, never per byte.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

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

// A range [begin, end) and its owner.
template <class Value>
struct OwnedRange {
  std::uint32_t begin;
  std::uint32_t end;
  Value value;
};

// Owned ranges of one tile that never overlap, by address, held flat: a tile holds a few of them,
// which a vector keeps in a fraction of the bytes of a tree's nodes.
template <class Value>
class OwnedRanges {
 public:
  // Calls visit(range) for every range that overlaps [begin, end), in address order.
  template <class Visit>
  void for_each_overlap(std::uint32_t begin, std::uint32_t end, Visit&& visit) const {
    for (auto it = first_ending_after(ranges_, begin); it != ranges_.end() && it->begin < end;
         ++it) {
      visit(*it);
    }
  }

  // Removes [begin, end), keeping the parts of cut ranges that lie outside it.
  void erase(std::uint32_t begin, std::uint32_t end) {
    const auto first = first_ending_after(ranges_, begin);
    auto last = first;
    while (last != ranges_.end() && last->begin < end) {
      ++last;
    }
    if (first == last) {
      return;
    }
    std::array<OwnedRange<Value>, 2> kept{};
    std::size_t count = 0;
    if (first->begin < begin) {
      kept[count++] = OwnedRange<Value>{first->begin, begin, first->value};
    }
    if (std::prev(last)->end > end) {
      kept[count++] = OwnedRange<Value>{end, std::prev(last)->end, std::prev(last)->value};
    }
    const auto at = ranges_.erase(first, last);
    ranges_.insert(at, kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // Adds [begin, end) owned by `value`; no range may overlap it.
  void insert(std::uint32_t begin, std::uint32_t end, Value value) {
    const auto at = std::partition_point(
        ranges_.begin(), ranges_.end(), [&](const OwnedRange<Value>& r) { return r.end <= begin; });
    ranges_.insert(at, OwnedRange<Value>{begin, end, value});
  }

 private:
  // The first range of `ranges` that ends after `address`: ranges that do not overlap end in
  // the order they begin.
  template <class Ranges>
  static auto first_ending_after(Ranges& ranges, std::uint32_t address) {
    return std::partition_point(ranges.begin(), ranges.end(),
                                [&](const OwnedRange<Value>& r) { return r.end <= address; });
  }

  std::vector<OwnedRange<Value>> ranges_;
};

// Adds [begin, end) to a set of ranges (first byte to end), merging it with every range it
// touches or overlaps. Returns whether the set changed.
inline bool merge_range(std::map<std::uint32_t, std::uint32_t>& ranges, std::uint32_t begin,
                        std::uint32_t end) {
  auto it = ranges.upper_bound(begin);
  if (it != ranges.begin() && std::prev(it)->second >= begin) {
    --it;
    if (it->second >= end) {
      return false;  // already held whole: the programs of one tile place their words alike
    }
  }
  while (it != ranges.end() && it->first <= end) {
    begin = std::min(begin, it->first);
    end = std::max(end, it->second);
    it = ranges.erase(it);
  }
  ranges.emplace(begin, end);
  return true;
}

}  // namespace vorelk_device::detail
