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
#include <utility>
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

// Ranges [begin, end) gathered in any order, overlapping as they come, and then sealed into
// disjoint ranges in order, so that whether a range meets any of them is one binary search
// rather than a look at each.
class GatheredRanges {
 public:
  void add(std::uint64_t begin, std::uint64_t end) { ranges_.emplace_back(begin, end); }

  // Sorts the ranges and merges those that overlap (not those that only touch: an empty range
  // where two meet lies inside neither); after the last add().
  void seal() {
    std::sort(ranges_.begin(), ranges_.end());
    std::size_t merged = 0;
    for (const auto& range : ranges_) {
      if (merged != 0 && range.first < ranges_[merged - 1].second) {
        ranges_[merged - 1].second = std::max(ranges_[merged - 1].second, range.second);
      } else {
        ranges_[merged++] = range;
      }
    }
    ranges_.resize(merged);
  }

  // Whether a range added lies partly inside [begin, end) or holds `begin` inside it, as
  // `first < end && begin < second` of some range says; once sealed.
  [[nodiscard]] bool meets(std::uint64_t begin, std::uint64_t end) const {
    // The first range that ends past `begin` is the only one that can meet it: the ones after it
    // start later still.
    const auto first =
        std::upper_bound(ranges_.begin(), ranges_.end(), begin,
                         [](std::uint64_t at, const auto& range) { return at < range.second; });
    return first != ranges_.end() && first->first < end;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

}  // namespace vorelk_device::detail
