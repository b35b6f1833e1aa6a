#include <algorithm>
#include <array>
#include <optional>

#include "host_map/fold_steps.hpp"

namespace hostx::host_map {
namespace {

// What step 1 needs to know of one lane of one page.
struct LaneKey {
  enum class State : std::uint8_t { Empty, Filled, Mixed } state = State::Empty;
  std::size_t binding = NO_BINDING;

  friend bool operator==(const LaneKey&, const LaneKey&) = default;
};

// `hint` carries the binding of the last slice looked at from one page to the next.
LaneKey lane_key(const DirectionMap& direction, SliceRange range, std::uint64_t page_bytes,
                 std::size_t& hint) {
  if (range.empty()) {
    return {};
  }
  std::size_t binding = NO_BINDING;
  std::uint64_t reach = 0;  // the slices cover [0, reach) so far, in host order
  bool filled = true;
  for (std::size_t at = range.begin; at < range.end; ++at) {
    const vorelk_package::HostSlice& slice = direction.slice(at);
    hint = direction.binding_of(slice.file_offset, hint);
    if (at == range.begin) {
      binding = hint;
    }
    if (hint != binding || binding == NO_BINDING || slice.page_offset > reach) {
      filled = false;
    }
    reach = std::max(reach, slice.page_offset + std::min(slice.size, ~slice.page_offset));
  }
  return filled && reach >= page_bytes ? LaneKey{LaneKey::State::Filled, binding}
                                       : LaneKey{LaneKey::State::Mixed, NO_BINDING};
}

bool foldable(const std::array<LaneKey, 2>& keys) {
  return std::ranges::none_of(
      keys, [](const LaneKey& key) { return key.state == LaneKey::State::Mixed; });
}

// The slice ranges of consecutive pages, one page at a time.
class PageWalk {
 public:
  explicit PageWalk(const HostMap& map, std::array<std::size_t, 2> start = {})
      : map_(map), cursor_(start) {}

  // The slice ranges of `page`, which must not be below the last page asked for.
  std::array<SliceRange, 2> ranges(std::uint64_t page) {
    std::array<SliceRange, 2> result;
    for (const Direction direction : DIRECTIONS) {
      const DirectionMap& lane = map_.direction(direction);
      std::size_t& at = cursor_[lane_index(direction)];
      const std::size_t begin = at;
      while (at < lane.slice_count() && lane.slice(at).page <= page) {
        ++at;
      }
      result[lane_index(direction)] = {begin, at};
    }
    return result;
  }

  // The first page after `page` that has slices or is a landmark, or page_count.
  [[nodiscard]] std::uint64_t next_busy_page(std::uint64_t page) const {
    std::uint64_t next = map_.page_count;
    for (const Direction direction : DIRECTIONS) {
      const DirectionMap& lane = map_.direction(direction);
      const std::size_t at = cursor_[lane_index(direction)];
      if (at < lane.slice_count()) {
        next = std::min<std::uint64_t>(next, lane.slice(at).page);
      }
    }
    if (map_.has_command_page && map_.command_page > page) {
      next = std::min(next, map_.command_page);
    }
    return std::max(next, page + 1);
  }

 private:
  const HostMap& map_;
  std::array<std::size_t, 2> cursor_;
};

// Single pages and filled runs, handed in page order to `emit`.
class FilledRuns {
 public:
  FilledRuns(const HostMap& map, std::uint64_t min_run, const RowSink& emit)
      : map_(map), min_run_(min_run), emit_(emit) {}

  bool add_page(std::uint64_t page, const std::array<SliceRange, 2>& ranges) {
    return flush() && emit_(Row{RowKind::Page, page, page, ranges});
  }

  bool add_foldable(std::uint64_t first, std::uint64_t last, const std::array<LaneKey, 2>& keys,
                    const std::array<SliceRange, 2>& ranges) {
    if (run_ && keys_ == keys && run_->last_page + 1 == first) {
      run_->last_page = last;
      run_->lanes[0].end = ranges[0].end;
      run_->lanes[1].end = ranges[1].end;
      return true;
    }
    const bool going = flush();
    run_ = Row{RowKind::Filled, first, last, ranges};
    keys_ = keys;
    return going;
  }

  // A run shorter than min_run goes back to single pages.
  bool flush() {
    if (!run_) {
      return true;
    }
    const Row run = *run_;
    run_.reset();
    if (run.page_count() >= min_run_) {
      return emit_(run);
    }
    PageWalk walk(map_, {run.lanes[0].begin, run.lanes[1].begin});
    for (std::uint64_t page = run.first_page; page <= run.last_page; ++page) {
      if (!emit_(Row{RowKind::Page, page, page, walk.ranges(page)})) {
        return false;
      }
    }
    return true;
  }

 private:
  const HostMap& map_;
  std::uint64_t min_run_;
  const RowSink& emit_;
  std::optional<Row> run_;
  std::array<LaneKey, 2> keys_{};
};

}  // namespace

void walk_filled(const HostMap& map, std::uint64_t min_run, const RowSink& emit) {
  PageWalk walk(map);
  FilledRuns runs(map, min_run, emit);
  std::array<std::size_t, 2> hints = {NO_BINDING, NO_BINDING};
  std::uint64_t page = 0;
  bool going = true;
  while (going && page < map.page_count) {
    const std::array<SliceRange, 2> ranges = walk.ranges(page);
    if (map.is_landmark(page)) {
      going = runs.add_page(page, ranges);
      ++page;
      continue;
    }
    if (ranges[0].empty() && ranges[1].empty()) {
      // Pages without slices up to the next busy page, in constant time.
      const std::uint64_t next = walk.next_busy_page(page);
      going = runs.add_foldable(page, next - 1, {}, ranges);
      page = next;
      continue;
    }
    std::array<LaneKey, 2> keys;
    for (const Direction direction : DIRECTIONS) {
      const std::size_t lane = lane_index(direction);
      keys[lane] =
          lane_key(map.direction(direction), ranges[lane], map.page_bytes(page), hints[lane]);
    }
    going =
        foldable(keys) ? runs.add_foldable(page, page, keys, ranges) : runs.add_page(page, ranges);
    ++page;
  }
  if (going) {
    runs.flush();
  }
}

}  // namespace hostx::host_map
