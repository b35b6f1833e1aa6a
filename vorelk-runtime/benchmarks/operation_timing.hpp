#pragma once

// Timing of a measured operation in a benchmark registered with UseManualTime(), beside the
// figures it is compared with in the same run: its write bound, and the same operation on the
// smallest scale of its workload.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace vorelk_benchmarks {

// Times the write bound and the smallest-scale operation are repeated in each iteration; the
// fastest counts.
inline constexpr int WRITE_BOUND_REPETITIONS = 3;
inline constexpr int SMALLEST_SCALE_REPETITIONS = 5;

template <class Work>
double seconds_of(Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every figure keeps its best time: other processes on the machine only ever add time, so
// ratios of best times taken side by side in the same iterations are the figures least
// disturbed by them.
class OperationTiming {
 public:
  // Times the operation; its time alone becomes the iteration's.
  template <class Operation>
  void operation(benchmark::State& state, Operation&& work) {
    const double seconds = seconds_of(work);
    best_operation_ = std::min(best_operation_, seconds);
    state.SetIterationTime(seconds);
  }

  // Times the operation's write bound.
  template <class Bound>
  void write_bound(Bound&& work) {
    for (int repetition = 0; repetition < WRITE_BOUND_REPETITIONS; ++repetition) {
      best_bound_ = std::min(best_bound_, seconds_of(work));
    }
  }

  // Times the same operation on the smallest scale of the workload.
  template <class Operation>
  void smallest_scale(Operation&& work) {
    for (int repetition = 0; repetition < SMALLEST_SCALE_REPETITIONS; ++repetition) {
      best_smallest_ = std::min(best_smallest_, seconds_of(work));
    }
  }

  // Sets the counter best_s, the best time of the operation in seconds, and once a write bound
  // was timed, write_bound_s, its best time, and write_bound_ratio, the operation's best time
  // over it.
  void report(benchmark::State& state) const {
    state.counters["best_s"] = best_operation_;
    if (best_bound_ != NOT_TIMED) {
      state.counters["write_bound_s"] = best_bound_;
      state.counters["write_bound_ratio"] = best_operation_ / best_bound_;
    }
  }

  // Once the smallest scale was timed, sets the counters smallest_best_s, its best time,
  // smallest_items (`smallest_items`, per operation there) and growth_ratio: the best time per
  // item produced here (`items` per operation) over that at the smallest scale.
  void report_growth(benchmark::State& state, std::uint64_t items,
                     std::uint64_t smallest_items) const {
    if (best_smallest_ != NOT_TIMED) {
      state.counters["smallest_best_s"] = best_smallest_;
      state.counters["smallest_items"] = static_cast<double>(smallest_items);
      state.counters["growth_ratio"] = (best_operation_ / static_cast<double>(items)) /
                                       (best_smallest_ / static_cast<double>(smallest_items));
    }
  }

 private:
  static constexpr double NOT_TIMED = std::numeric_limits<double>::infinity();
  double best_operation_ = NOT_TIMED;
  double best_bound_ = NOT_TIMED;
  double best_smallest_ = NOT_TIMED;
};

}  // namespace vorelk_benchmarks
