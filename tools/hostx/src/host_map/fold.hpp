#pragma once

// Which pages the host map draws one by one and which it folds into bands.
//
// The folding rule. A picture row is a page or a band of consecutive pages. Each row has two
// lanes, the inputs' and the outputs'. Page 0 (with its reserved bytes) and the command page
// are always rows of their own. Folding goes in up to three steps; each later step runs only
// when the picture still holds more than `max_rows` rows or more than `max_boxes` boxes:
//
// 1. Filled runs (always). A lane of a page is "filled by binding b" when the lane's host
//    slices on that page all belong to b and together cover the whole page, from offset 0 to
//    the page size. A page is foldable when each of its lanes is either filled by one binding
//    or empty; at least `min_run` consecutive foldable pages whose lanes match (the same
//    binding, or empty, in each lane) fold into one band, labelled per lane with the binding,
//    the pages, the page count and the slice count, e.g. "tensor_a: pages 3–998, 996 pages,
//    996 slices". Runs of pages with no slices at all fold the same way. Every other host slice
//    is its own box.
// 2. Alike runs. At least `min_run` consecutive pages still drawn one by one whose lanes hold
//    slices at exactly the same page offsets and sizes (whatever their bindings) fold into one
//    band per lane, drawn with the first page's slice outlines and labelled with the slice
//    count and the bindings involved.
// 3. Summary. The rows from the start are kept while they stay within three quarters of both
//    budgets, then the longest run of rows at the end that fits in what is left; everything
//    between becomes one band that states the pages, the slice count of each lane and the
//    bindings involved, so the picture never exceeds `max_rows` rows and `max_boxes` boxes
//    (plus the summary band's two).
//
// Every host slice is thus either its own box or counted in exactly one band. The rows are
// made in passes over the slices that keep no more than the rows they return, so a layout of a
// million pages costs no memory in proportion to its size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_map/model.hpp"

namespace hostx::host_map {

enum class RowKind : std::uint8_t {
  Page,     // one page, every host slice its own box
  Filled,   // pages whose lanes are each filled by one binding or empty, alike (step 1)
  Alike,    // pages whose lanes hold slices at the same offsets and sizes (step 2)
  Summary,  // pages not drawn one by one (step 3)
};

struct Row {
  RowKind kind = RowKind::Page;
  std::uint64_t first_page = 0;
  std::uint64_t last_page = 0;
  std::array<SliceRange, 2> lanes;  // the row's slices in each direction

  [[nodiscard]] std::uint64_t page_count() const { return last_page - first_page + 1; }
};

struct FoldLimits {
  std::size_t max_rows = 400;
  std::size_t max_boxes = 12000;
  std::uint64_t min_run = 3;
};

// The rows of the picture, in page order, covering pages 0 to map.page_count - 1.
[[nodiscard]] std::vector<Row> fold_rows(const HostMap& map, const FoldLimits& limits = {});

// The boxes a row draws: a page's slices; a band's lane rectangles and, for an alike band, the
// outlines of its first page's slices.
[[nodiscard]] std::size_t box_count(const Row& row);

}  // namespace hostx::host_map
