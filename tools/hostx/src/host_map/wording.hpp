#pragma once

// The words of the host map: binding names, page ranges, byte counts, and the labels of rows
// and bands.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_map/fold.hpp"
#include "host_map/model.hpp"

namespace hostx::host_map {

// The bindings that the slices of a band lane belong to: how many, the first and the last (by
// binding order), and whether some slice belongs to none.
struct LaneBindings {
  std::size_t count = 0;
  std::size_t first = NO_BINDING;
  std::size_t last = NO_BINDING;
  bool unplaced = false;
};
[[nodiscard]] LaneBindings lane_bindings(const DirectionMap& direction, SliceRange range);

// The binding's name; "binding N" for an empty name, "no binding" for NO_BINDING.
[[nodiscard]] std::string binding_name(const DirectionMap& direction, std::size_t binding);

// "page 7" or "pages 3–998".
[[nodiscard]] std::string pages_text(std::uint64_t first, std::uint64_t last);

// "1 slice", "996 slices" and the like.
[[nodiscard]] std::string counted(std::uint64_t count, const std::string& singular);

// The two lines of a row's label column, e.g. "page 6" and "command page".
[[nodiscard]] std::string row_title(const Row& row);
[[nodiscard]] std::string row_subtitle(const HostMap& map, const Row& row);

// The label of one lane of a band, e.g. "tensor_a: pages 3–998, 996 pages, 996 slices".
[[nodiscard]] std::string band_label(const HostMap& map, Direction direction, const Row& row);

// An offset in lower-case hex with 0x: "0x7c0".
[[nodiscard]] std::string hex(std::uint64_t value);

// The title of the box of the host slice at `position`: "tensor_a: page 3, page offset 0x40, file
// offset 0x3040, 256 bytes; region slice 1, tile 5 at 0x53000" (the region slice when the
// layout's sources are known).
[[nodiscard]] std::string slice_title(const DirectionMap& direction, std::size_t binding,
                                      std::size_t position);

// The title of a slice outline of an alike band, one of its first page's slices: "page offset
// 0x40, 256 bytes on each of pages 3–998 (first: tensor_a, file offset 0x3040; region slice 0,
// tile 5 at 0x53000)".
[[nodiscard]] std::string band_part_title(const DirectionMap& direction, const Row& row,
                                          std::size_t position);

// The note of a page row with slices widened to the minimum width, naming them as far as
// `width` pixels allow: "widened to show: in tensor_b (4 bytes at 0x7c0), out c (8 bytes at
// 0x40)", or "…, and 3 more slices" when not all fit.
struct WidenedSlice {
  Direction direction;
  std::size_t binding;
  const vorelk_package::HostSlice* slice;
};
[[nodiscard]] std::string widened_note(const HostMap& map, const std::vector<WidenedSlice>& slices,
                                       double width);

// The folding rule with its thresholds, for the picture's subtitle: "Runs of 3 or more pages …".
[[nodiscard]] std::string folding_rule_text(const FoldLimits& limits);

// A byte count for people: "512 bytes", "24576 bytes (24 KiB)", "4294959104 bytes (4.0 GiB)".
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

}  // namespace hostx::host_map
