#pragma once

// Where the parts of a host layout come from: for each region slice of the graph's bindings,
// the host slices of the call and the transfers that the layout made of it.

#include <cstddef>
#include <expected>
#include <vector>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime {

// Positions [first, first + count) in a sequence of the layout.
struct LayoutRun {
  std::size_t first = 0;
  std::size_t count = 0;

  friend bool operator==(const LayoutRun&, const LayoutRun&) = default;
};

// One region slice, `region_slice` of binding `binding` of its direction, and what it became:
// host slices of the call's `inputs` or `outputs`, and transfers of the layout's `inputs` or
// `outputs`.
struct RegionSliceSource {
  std::size_t binding = 0;
  std::size_t region_slice = 0;
  LayoutRun host_slices;
  LayoutRun transfers;

  friend bool operator==(const RegionSliceSource&, const RegionSliceSource&) = default;
};

// Every region slice of each direction, in binding order and then in each binding's slice
// order. The runs of a direction follow one another without gaps and cover its host slices and
// its transfers, except the command read, which comes from no binding: it is the input transfer
// before the first run.
struct LayoutSources {
  std::vector<RegionSliceSource> inputs;
  std::vector<RegionSliceSource> outputs;

  friend bool operator==(const LayoutSources&, const LayoutSources&) = default;
};

// The sources of `layout`, which build_host_layout made from `graph`. It reads only what the
// layout promises: each direction's host slices come in order of binding, region slice and
// page, a region slice's host slices run on in the file from where it starts (the binding's
// file start, the sum of the sizes of the bindings before it, plus its file offset) and sum to
// its size; after the command read, the input transfers come in order of binding, region slice
// and packet, and those of one region slice sum to its size; each output region slice is one
// output transfer. Fails with "host layout does not match its graph" when `layout` breaks that
// promise, for instance when it was built from another graph.
[[nodiscard]] std::expected<LayoutSources, RuntimeError> layout_sources(
    const ExecutableGraph& graph, const HostLayout& layout);

}  // namespace vorelk_runtime
