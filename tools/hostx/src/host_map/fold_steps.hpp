#pragma once

// The first two steps of the folding rule (see host_map/fold.hpp), each handing its rows in
// page order to a sink that returns false to stop.

#include <cstdint>
#include <functional>
#include <vector>

#include "host_map/fold.hpp"
#include "host_map/model.hpp"

namespace hostx::host_map {

using RowSink = std::function<bool(const Row&)>;

// Step 1: every page of the map, as a single page or within a filled run.
void walk_filled(const HostMap& map, std::uint64_t min_run, const RowSink& emit);

// Step 2: passes rows on, folding runs of at least `min_run` single pages laid out alike into
// alike bands. flush() passes on the run still open at the end.
class AlikeRuns {
 public:
  AlikeRuns(const HostMap& map, std::uint64_t min_run, RowSink emit);

  bool operator()(const Row& row);
  bool flush();

 private:
  const HostMap& map_;
  std::uint64_t min_run_;
  RowSink emit_;
  std::uint64_t pages_ = 0;  // pages in the run so far
  Row first_;
  Row last_;
  std::vector<Row> held_;  // the run's rows while it is shorter than min_run
};

}  // namespace hostx::host_map
