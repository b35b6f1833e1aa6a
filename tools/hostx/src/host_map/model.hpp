#pragma once

// The host memory of a layout as the host map reads it: every host slice of the layout's call
// in host order (by page, then page offset), the binding whose file range holds a slice's file
// offset, and the pages to draw. It refers to the layout and the graph without copying their
// slices: a million-page layout is read without a million-entry allocation of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vorelk/runtime.hpp"
#include "vorelk/runtime/layout_sources.hpp"

namespace hostx::host_map {

// The binding of a host slice whose file offset lies in no binding's file range.
inline constexpr std::size_t NO_BINDING = std::numeric_limits<std::size_t>::max();

// Bindings per direction whose pages the legend lists; the others are only counted.
inline constexpr std::size_t LISTED_BINDINGS = 30;

enum class Direction : std::uint8_t { In = 0, Out = 1 };
inline constexpr std::array<Direction, 2> DIRECTIONS = {Direction::In, Direction::Out};

[[nodiscard]] constexpr std::size_t lane_index(Direction direction) {
  return static_cast<std::size_t>(direction);
}

// Positions [begin, end) in one direction's slices in host order.
struct SliceRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  [[nodiscard]] std::size_t size() const { return end - begin; }
  [[nodiscard]] bool empty() const { return begin == end; }
};

// The pages on which a binding has host slices; `first > last` when it has none.
struct PageSpan {
  std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t last = 0;
};

// One direction: its bindings with their sizes and file ranges, and its host slices.
class DirectionMap {
 public:
  DirectionMap() = default;
  DirectionMap(std::span<const vorelk_package::Binding> bindings,
               std::span<const vorelk_package::HostSlice> slices);

  [[nodiscard]] std::span<const vorelk_package::Binding> bindings() const { return bindings_; }
  [[nodiscard]] std::uint64_t binding_bytes(std::size_t binding) const { return sizes_[binding]; }
  [[nodiscard]] std::uint64_t total_bytes() const { return total_bytes_; }
  // Pages of the first LISTED_BINDINGS bindings.
  [[nodiscard]] PageSpan listed_pages(std::size_t binding) const { return listed_pages_[binding]; }
  [[nodiscard]] bool has_unplaced() const { return has_unplaced_; }

  [[nodiscard]] std::size_t slice_count() const { return slices_.size(); }
  // The slice at `position` in host order.
  [[nodiscard]] const vorelk_package::HostSlice& slice(std::size_t position) const {
    return order_.empty() ? slices_[position] : slices_[order_[position]];
  }
  // The binding that owns `file_offset`, or NO_BINDING. `hint`, the binding of a nearby slice,
  // makes walking slices in host order cost constant time per slice.
  [[nodiscard]] std::size_t binding_of(std::uint64_t file_offset,
                                       std::size_t hint = NO_BINDING) const;
  [[nodiscard]] std::size_t binding_at(std::size_t position, std::size_t hint = NO_BINDING) const {
    return binding_of(slice(position).file_offset, hint);
  }

  // Where the host slice at `position` comes from: its region slice, and the tile and tile
  // address of its first byte. None when the layout's sources are not known (a layout that does
  // not match its graph).
  struct Source {
    std::size_t region_slice = 0;
    std::uint32_t tile = 0;
    std::uint64_t tile_address = 0;
  };
  [[nodiscard]] std::optional<Source> source_at(std::size_t position) const;
  // The region slices' runs of host slices, from vorelk_runtime::layout_sources.
  void set_sources(std::vector<vorelk_runtime::RegionSliceSource> sources) {
    sources_ = std::move(sources);
  }

 private:
  [[nodiscard]] bool owns(std::size_t binding, std::uint64_t file_offset) const {
    return binding < starts_.size() && file_offset >= starts_[binding] &&
           file_offset - starts_[binding] < sizes_[binding];
  }

  std::span<const vorelk_package::Binding> bindings_;
  std::vector<std::uint64_t> starts_;  // binding b owns [starts_[b], starts_[b] + sizes_[b])
  std::vector<std::uint64_t> sizes_;
  std::uint64_t total_bytes_ = 0;
  std::span<const vorelk_package::HostSlice> slices_;
  std::vector<std::size_t> order_;  // host order, when the slices do not come in it
  std::vector<vorelk_runtime::RegionSliceSource> sources_;  // by their runs of host slices
  std::vector<PageSpan> listed_pages_;
  bool has_unplaced_ = false;
};

struct HostMap {
  std::array<DirectionMap, 2> directions;
  std::span<const vorelk_package::HostPage> protocol_pages;
  std::uint64_t page_count = 0;  // rows 0 to page_count - 1 are drawn
  bool has_command_page = false;
  std::uint64_t command_page = 0;
  std::uint64_t command_offset = 0;
  std::uint64_t axis_bytes = 0;  // bytes across the offset axis: the largest page size
  std::size_t call_count = 0;

  [[nodiscard]] const DirectionMap& direction(Direction which) const {
    return directions[lane_index(which)];
  }
  // The size of page `page`, from the protocol record, else the exchange's page size.
  [[nodiscard]] std::uint64_t page_bytes(std::uint64_t page) const;
  // Page 0 (with the reserved bytes) and the command page are always drawn on their own.
  [[nodiscard]] bool is_landmark(std::uint64_t page) const {
    return page == 0 || (has_command_page && page == command_page);
  }
};

// Reads the first call of the layout. The graph's host inputs and host outputs name the
// bindings; the result refers to the graph and the layout, which must outlive it.
[[nodiscard]] HostMap read_host_map(const vorelk_runtime::ExecutableGraph& graph,
                                    const vorelk_runtime::HostLayout& layout);

}  // namespace hostx::host_map
