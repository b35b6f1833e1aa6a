#pragma once

// The places of one direction searched for those a write reaches. Every write of a run is judged
// against the places it overlaps on its tile; scanning the tile's places in address order up to
// the write's end costs a visit to every place that begins before it, which makes a run over many
// slices of one tile quadratic. The fast form keeps, per tile, a tree over the tile's places in
// address order whose every node holds the greatest end among the places below it, so a search
// descends only where some place ends past the write's first byte: it visits the places it
// reaches and the nodes above them. The plain form is the scan, kept as the reference the tree is
// tested against; both give the same places in the same order.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "run_places.hpp"

namespace vorelk_device::detail {

// How PlaceOverlaps::for_each searches.
enum class OverlapSearch : std::uint8_t {
  Tree,  // the fast form
  Scan,  // the plain form
  // Faster for writes that come in address order on each tile, as read answers do: first the
  // place the tile's last search met alone and the one after it, then the tree.
  TreeAfterLast,
};

class PlaceOverlaps {
 public:
  // With `only`, the places on those tiles alone: a search on any other tile finds none (for the
  // tracker of a piece of a run cut by tiles, whose writes all land on its own tiles).
  PlaceOverlaps(const DirectionPlaces& places, OverlapSearch search,
                const std::vector<std::uint16_t>* only = nullptr);

  // Calls visit(index) for every place on `tile` that is not withdrawn and overlaps
  // [begin, end): it begins before `end` and ends after `begin`. `index` is into places.all(),
  // and the places come in the order of places.on_tile(tile).
  template <class Visit>
  void for_each(std::uint16_t tile, std::uint32_t begin, std::uint32_t end, Visit&& visit) const {
    if (search_ == OverlapSearch::Scan) {
      for_each_in_scan(tile, begin, end, visit);
    } else if (search_ == OverlapSearch::Tree || !searched_after_last(tile, begin, end, visit)) {
      for_each_in_tree(tile, begin, end, visit);
    }
  }
  template <class Visit>
  void for_each_in_tree(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                        Visit&& visit) const;
  template <class Visit>
  void for_each_in_scan(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                        Visit&& visit) const;

  // Leaves place `index` out of every later search.
  void withdraw(std::uint32_t index);

 private:
  // A withdrawn place's end in the tree: no write's first byte lies below it.
  static constexpr std::uint32_t WITHDRAWN = 0;

  // The tree of one tile: ends_[start + node] for node 1 (the root) to 2 * leaves - 1, where
  // the children of node n are 2n and 2n + 1 and leaf `leaves + k` holds the end of the tile's
  // k-th place (WITHDRAWN when withdrawn or past the tile's places).
  struct Tree {
    std::size_t start = 0;
    std::uint32_t leaves = 0;
  };

  [[nodiscard]] std::uint32_t leaf_end(std::uint32_t index) const {
    const Tree& tree = trees_[places_.all()[index].tile];
    return ends_[tree.start + tree.leaves + position_[index]];
  }
  // The number of the tile's places, in on_tile order, that begin before `end`.
  [[nodiscard]] std::size_t reach(std::span<const std::uint32_t> on_tile, std::uint32_t end) const {
    const auto all = places_.all();
    return static_cast<std::size_t>(
        std::partition_point(on_tile.begin(), on_tile.end(),
                             [&](std::uint32_t index) { return all[index].begin < end; }) -
        on_tile.begin());
  }
  template <class Visit>
  void descend(const Tree& tree, std::span<const std::uint32_t> on_tile, std::size_t node,
               std::size_t low, std::size_t high, std::size_t reach, std::uint32_t begin,
               Visit& visit) const;
  // Fast path, assumes nothing: whether the place at position `k` of the tile's places is the
  // only one that [begin, end) overlaps: it holds the range, every place before it ends by
  // `begin` (the greatest end before it, kept per place) and the next begins at `end` or later.
  // Only while no place is withdrawn, so that the ends kept are the tree's.
  [[nodiscard]] bool alone_at(std::span<const std::uint32_t> on_tile, std::size_t k,
                              std::uint32_t begin, std::uint32_t end) const {
    if (k >= on_tile.size() || begin >= end) {
      return false;
    }
    const SlicePlace& place = places_.all()[on_tile[k]];
    return withdrawn_ == 0 && place.begin <= begin && end <= place.end &&
           ends_before_[on_tile[k]] <= begin &&
           (k + 1 == on_tile.size() || places_.all()[on_tile[k + 1]].begin >= end);
  }
  // Visits the one place the range overlaps when it is the one the tile's last search met alone
  // or the next; else the tree searches, and a place it meets alone is remembered. False, having
  // visited nothing, for a tile without places.
  template <class Visit>
  bool searched_after_last(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                           Visit& visit) const;

  const DirectionPlaces& places_;
  OverlapSearch search_;
  std::vector<Tree> trees_;              // by tile, up to the highest tile of a place
  std::vector<std::uint32_t> position_;  // per place: its position in on_tile order
  std::vector<std::uint32_t> ends_;      // the trees of every tile, one after another
  // With TreeAfterLast: per place, the greatest end of the places before it on its tile (0 for
  // the first); per tile, the position of the place its last search met alone.
  std::vector<std::uint32_t> ends_before_;
  mutable std::vector<std::uint32_t> last_alone_;
  std::size_t withdrawn_ = 0;
  std::vector<bool> only_;  // by tile, with `only`: whether its places are searched

  // Whether the search was limited to other tiles than `tile`: it finds nothing there.
  [[nodiscard]] bool left_out(std::uint16_t tile) const {
    return !only_.empty() && (tile >= only_.size() || !only_[tile]);
  }
};

inline PlaceOverlaps::PlaceOverlaps(const DirectionPlaces& places, OverlapSearch search,
                                    const std::vector<std::uint16_t>* only)
    : places_(places), search_(search), position_(places.all().size()) {
  std::size_t tiles = 0;
  for (const SlicePlace& place : places.all()) {
    tiles = std::max<std::size_t>(tiles, place.tile + 1u);
  }
  trees_.resize(tiles);
  if (only != nullptr) {
    std::vector<bool> kept(tiles);
    for (const std::uint16_t tile : *only) {
      if (tile < tiles) {
        kept[tile] = true;
      }
    }
    only_ = std::move(kept);
  }
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    const auto on_tile = places.on_tile(static_cast<std::uint16_t>(tile));
    if (on_tile.empty() || (only != nullptr && !only_[tile])) {
      continue;
    }
    Tree& tree = trees_[tile];
    tree.start = ends_.size();
    tree.leaves = std::bit_ceil(static_cast<std::uint32_t>(on_tile.size()));
    ends_.resize(tree.start + 2 * std::size_t{tree.leaves}, WITHDRAWN);
    for (std::size_t k = 0; k < on_tile.size(); ++k) {
      position_[on_tile[k]] = static_cast<std::uint32_t>(k);
      ends_[tree.start + tree.leaves + k] = places.all()[on_tile[k]].end;
    }
    for (std::size_t node = tree.leaves - 1; node >= 1; --node) {
      ends_[tree.start + node] =
          std::max(ends_[tree.start + 2 * node], ends_[tree.start + 2 * node + 1]);
    }
  }
  if (search == OverlapSearch::TreeAfterLast) {
    ends_before_.resize(places.all().size());
    last_alone_.resize(tiles);
    for (std::size_t tile = 0; tile < tiles; ++tile) {
      if (left_out(static_cast<std::uint16_t>(tile))) {
        continue;
      }
      std::uint32_t greatest = 0;
      for (const std::uint32_t index : places.on_tile(static_cast<std::uint16_t>(tile))) {
        ends_before_[index] = greatest;
        greatest = std::max(greatest, places.all()[index].end);
      }
    }
  }
}

template <class Visit>
bool PlaceOverlaps::searched_after_last(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                                        Visit& visit) const {
  if (tile >= last_alone_.size() || left_out(tile)) {
    return false;
  }
  const auto on_tile = places_.on_tile(tile);
  std::uint32_t& last = last_alone_[tile];
  for (const std::uint32_t k : {last, last + 1}) {
    if (alone_at(on_tile, k, begin, end)) {
      last = k;
      visit(on_tile[k]);
      return true;
    }
  }
  std::size_t met = 0;
  std::uint32_t only = 0;
  for_each_in_tree(tile, begin, end, [&](std::uint32_t index) {
    ++met;
    only = index;
    visit(index);
  });
  if (met == 1) {
    last = position_[only];
  }
  return true;
}

inline void PlaceOverlaps::withdraw(std::uint32_t index) {
  ++withdrawn_;
  const Tree& tree = trees_[places_.all()[index].tile];
  std::size_t node = tree.leaves + position_[index];
  ends_[tree.start + node] = WITHDRAWN;
  for (node /= 2; node >= 1; node /= 2) {
    ends_[tree.start + node] =
        std::max(ends_[tree.start + 2 * node], ends_[tree.start + 2 * node + 1]);
  }
}

template <class Visit>
void PlaceOverlaps::for_each_in_tree(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                                     Visit&& visit) const {
  if (left_out(tile)) {
    return;
  }
  const auto on_tile = places_.on_tile(tile);
  const std::size_t reached = reach(on_tile, end);
  if (reached != 0) {
    const Tree& tree = trees_[tile];
    descend(tree, on_tile, 1, 0, tree.leaves, reached, begin, visit);
  }
}

// Visits the places below `node`, which covers positions [low, high), that lie before `reach`
// and end after `begin`, in position order.
template <class Visit>
void PlaceOverlaps::descend(const Tree& tree, std::span<const std::uint32_t> on_tile,
                            std::size_t node, std::size_t low, std::size_t high, std::size_t reach,
                            std::uint32_t begin, Visit& visit) const {
  if (low >= reach || ends_[tree.start + node] <= begin) {
    return;
  }
  if (high - low == 1) {
    visit(on_tile[low]);
    return;
  }
  const std::size_t middle = low + (high - low) / 2;
  descend(tree, on_tile, 2 * node, low, middle, reach, begin, visit);
  descend(tree, on_tile, 2 * node + 1, middle, high, reach, begin, visit);
}

template <class Visit>
void PlaceOverlaps::for_each_in_scan(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                                     Visit&& visit) const {
  if (left_out(tile)) {
    return;
  }
  for (const std::uint32_t index : places_.on_tile(tile)) {
    if (places_.all()[index].begin >= end) {
      break;
    }
    if (leaf_end(index) > begin) {
      visit(index);
    }
  }
}

}  // namespace vorelk_device::detail
