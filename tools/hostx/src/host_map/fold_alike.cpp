/*
 * Rows come in one at a time through operator(), which extends the open run or closes it through
 * flush() and starts anew. Each page is compared only with the one before it, since equal offsets
 * and sizes carry along a run. The caller must end with flush(), or the last run is lost.
 */
#include <algorithm>
#include <utility>

#include "host_map/fold_steps.hpp"

namespace hostx::host_map {
namespace {

// Whether two rows hold slices at the same page offsets and sizes in each lane.
bool laid_out_alike(const HostMap& map, const Row& left, const Row& right) {
  for (const Direction direction : DIRECTIONS) {
    const std::size_t lane = lane_index(direction);
    const DirectionMap& slices = map.direction(direction);
    if (left.lanes[lane].size() != right.lanes[lane].size()) {
      return false;
    }
    for (std::size_t at = 0; at < left.lanes[lane].size(); ++at) {
      const vorelk_package::HostSlice& one = slices.slice(left.lanes[lane].begin + at);
      const vorelk_package::HostSlice& other = slices.slice(right.lanes[lane].begin + at);
      if (one.page_offset != other.page_offset || one.size != other.size) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

AlikeRuns::AlikeRuns(const HostMap& map, std::uint64_t min_run, RowSink emit)
    : map_(map), min_run_(min_run), emit_(std::move(emit)) {}

bool AlikeRuns::operator()(const Row& row) {
  const bool candidate = row.kind == RowKind::Page && !map_.is_landmark(row.first_page);
  if (candidate && pages_ > 0 && row.first_page == last_.last_page + 1 &&
      laid_out_alike(map_, last_, row)) {
    ++pages_;
    last_ = row;
    // With min_run 3, pages one and two are held; the third settles that the run becomes a band,
    // so nothing more is stored.
    if (pages_ < min_run_) {
      held_.push_back(row);
    }
    return true;
  }
  if (!flush()) {
    return false;
  }
  if (!candidate) {
    return emit_(row);
  }
  pages_ = 1;
  first_ = last_ = row;
  held_.assign(1, row);
  return true;
}

bool AlikeRuns::flush() {
  if (pages_ == 0) {
    return true;
  }
  const std::uint64_t pages = pages_;
  // Cleared before emitting, so a repeated flush() passes nothing on, even after the sink said
  // stop.
  pages_ = 0;
  if (pages >= min_run_) {
    // The pages are consecutive, so each lane's range runs unbroken from the first page's slices
    // to the last's.
    return emit_(Row{RowKind::Alike,
                     first_.first_page,
                     last_.last_page,
                     {SliceRange{first_.lanes[0].begin, last_.lanes[0].end},
                      SliceRange{first_.lanes[1].begin, last_.lanes[1].end}}});
  }
  return std::ranges::all_of(held_, [this](const Row& held) { return emit_(held); });
}

}  // namespace hostx::host_map
