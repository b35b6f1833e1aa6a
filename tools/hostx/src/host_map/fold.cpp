/*
 * Reduces a host map to rows that fit the limits, trying three ever coarser foldings. Rows are
 * pushed one at a time into a sink: Collector gives up once a limit is passed, while Summariser
 * accepts any number and keeps only the head, the tail and one band.
 */
#include "host_map/fold.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

#include "host_map/fold_steps.hpp"

namespace hostx::host_map {
namespace {

// Keeps rows while they fit in the limits; past them it stops the walk.
class Collector {
 public:
  explicit Collector(const FoldLimits& limits) : limits_(limits) {}

  // Returning false stops the walk, so at most one row beyond the limits is stored.
  bool operator()(const Row& row) {
    boxes_ += box_count(row);
    rows_.push_back(row);
    overflow_ = rows_.size() > limits_.max_rows || boxes_ > limits_.max_boxes;
    return !overflow_;
  }

  [[nodiscard]] bool overflow() const { return overflow_; }
  std::vector<Row> take() { return std::move(rows_); }

 private:
  const FoldLimits& limits_;
  std::vector<Row> rows_;
  std::size_t boxes_ = 0;
  bool overflow_ = false;
};

// Step 3: the head within three quarters of both budgets, the longest tail that fits in the
// rest, and one summary band for the rows between.
class Summariser {
 public:
  explicit Summariser(const FoldLimits& limits)
      : limits_(limits),
        row_budget_(std::max<std::size_t>(limits.max_rows, 2) - 1),
        head_rows_(row_budget_ * 3 / 4),
        head_boxes_(limits.max_boxes / 4 * 3) {}

  bool operator()(const Row& row) {
    const std::size_t boxes = box_count(row);
    if (in_head_ && head_.size() < head_rows_ && boxes_ + boxes <= head_boxes_) {
      head_.push_back(row);
      boxes_ += boxes;
      return true;
    }
    // Never set back: a later, smaller row that would still fit the head must not jump ahead of
    // rows already in the tail.
    in_head_ = false;
    tail_.push_back(row);
    tail_boxes_ += boxes;
    // Drops the oldest tail rows until both limits hold. A row too big for what the head left over
    // is dropped itself, which empties the tail.
    while (!tail_.empty() && (head_.size() + tail_.size() > row_budget_ ||
                              boxes_ + tail_boxes_ > limits_.max_boxes)) {
      summarise(tail_.front());
      tail_boxes_ -= box_count(tail_.front());
      tail_.pop_front();
    }
    return true;
  }

  std::vector<Row> take() {
    std::vector<Row> rows = std::move(head_);
    if (summary_) {
      rows.push_back(*summary_);
    }
    rows.insert(rows.end(), tail_.begin(), tail_.end());
    return rows;
  }

 private:
  // Rows arrive here in page order, so only the ends move; the starts stay those of the first row
  // dropped.
  void summarise(const Row& row) {
    if (!summary_) {
      summary_ = Row{RowKind::Summary, row.first_page, row.last_page, row.lanes};
      return;
    }
    summary_->last_page = row.last_page;
    summary_->lanes[0].end = row.lanes[0].end;
    summary_->lanes[1].end = row.lanes[1].end;
  }

  const FoldLimits& limits_;
  std::size_t row_budget_;
  std::size_t head_rows_;
  std::size_t head_boxes_;
  bool in_head_ = true;
  std::vector<Row> head_;
  std::size_t boxes_ = 0;  // of the head
  std::deque<Row> tail_;
  std::size_t tail_boxes_ = 0;
  std::optional<Row> summary_;
};

}  // namespace

std::size_t box_count(const Row& row) {
  std::size_t boxes = 0;
  for (const SliceRange& lane : row.lanes) {
    if (row.kind == RowKind::Page) {
      boxes += lane.size();
    } else if (!lane.empty()) {
      boxes += 1;
      if (row.kind == RowKind::Alike) {
        // Alike pages are drawn once: 12 slices over 4 pages count 1 + 3 boxes.
        boxes += static_cast<std::size_t>(lane.size() / row.page_count());
      }
    }
  }
  return boxes;
}

// Each step walks the slices again rather than keep the rows of the step before: those can be
// as many as the pages.
std::vector<Row> fold_rows(const HostMap& map, const FoldLimits& limits) {
  const std::uint64_t min_run = std::max<std::uint64_t>(limits.min_run, 2);
  Collector filled(limits);
  // std::ref hands over the collector itself, not a copy, so its rows can be read afterwards.
  walk_filled(map, min_run, std::ref(filled));
  if (!filled.overflow()) {
    return filled.take();
  }
  Collector alike(limits);
  AlikeRuns alike_runs(map, min_run, std::ref(alike));
  walk_filled(map, min_run, std::ref(alike_runs));
  // flush can deliver a last run and so pass a limit, hence the second overflow test.
  if (!alike.overflow() && alike_runs.flush() && !alike.overflow()) {
    return alike.take();
  }
  Summariser summariser(limits);
  AlikeRuns summarised_runs(map, min_run, std::ref(summariser));
  walk_filled(map, min_run, std::ref(summarised_runs));
  // Needed before take, or a run still held back would be missing from the tail.
  summarised_runs.flush();
  return summariser.take();
}

}  // namespace hostx::host_map
