#pragma once

// Geometry and colours of the host map picture.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host_map/model.hpp"

namespace hostx::host_map::style {

inline constexpr std::string_view FONT_FAMILY =
    "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";
inline constexpr std::string_view TEXT_COLOUR = "#1f2328";
inline constexpr std::string_view MUTED_COLOUR = "#5f6670";

inline constexpr double MARGIN = 16;
inline constexpr double PAGE_LABEL_WIDTH = 180;  // the page number column
inline constexpr double LANE_TAG_WIDTH = 34;     // "in" / "out" before each lane
inline constexpr double LANE_X = MARGIN + PAGE_LABEL_WIDTH + LANE_TAG_WIDTH;
inline constexpr double LANE_WIDTH = 1024;  // one page across
inline constexpr double WIDTH = LANE_X + LANE_WIDTH + MARGIN;

inline constexpr double LANE_HEIGHT = 17;
inline constexpr double LANE_GAP = 2;
inline constexpr double ROW_GAP = 9;
inline constexpr double ROW_HEIGHT = 2 * LANE_HEIGHT + LANE_GAP;
inline constexpr double ROW_PITCH = ROW_HEIGHT + ROW_GAP;

inline constexpr double TITLE_SIZE = 18;
inline constexpr double TEXT_SIZE = 12;
inline constexpr double LABEL_SIZE = 11;  // labels inside boxes
inline constexpr double LABEL_PADDING = 3;
inline constexpr double MIN_BOX_WIDTH = 0.5;  // so that a 1-byte slice stays visible
inline constexpr double AXIS_HEIGHT = 30;

// Light colours under dark text, neighbours far apart. Binding i of the inputs takes colour
// i mod 12, binding i of the outputs colour (i + 6) mod 12, so that the first input and the
// first output differ; the legend and the lanes tell the directions apart.
inline constexpr std::array<std::string_view, 12> PALETTE = {
    "#8dd3c7", "#fdb462", "#bebada", "#fb8072", "#80b1d3", "#b3de69",
    "#fccde5", "#ffed6f", "#bc80bd", "#ccebc5", "#e5c494", "#a6cee3"};
inline constexpr std::string_view UNPLACED_COLOUR = "#b0b0b0";  // a slice in no binding
inline constexpr std::string_view MIXED_COLOUR = "#dde3ea";     // an alike or summary band
inline constexpr std::string_view COMMAND_COLOUR = "#d62728";
inline constexpr std::string_view COMMAND_ROW_COLOUR = "#fdeeee";

[[nodiscard]] constexpr std::string_view binding_colour(Direction direction, std::size_t binding) {
  if (binding == NO_BINDING) {
    return UNPLACED_COLOUR;
  }
  const std::size_t shift = direction == Direction::Out ? PALETTE.size() / 2 : 0;
  return PALETTE[(binding % PALETTE.size() + shift) % PALETTE.size()];
}

[[nodiscard]] constexpr std::string_view lane_background(Direction direction) {
  return direction == Direction::In ? "#eef3fa" : "#faf3ec";
}

[[nodiscard]] constexpr std::string_view lane_tag_colour(Direction direction) {
  return direction == Direction::In ? "#2f5597" : "#9c5518";
}

[[nodiscard]] constexpr std::string_view direction_name(Direction direction) {
  return direction == Direction::In ? "in" : "out";
}

}  // namespace hostx::host_map::style

namespace hostx::host_map {

// Page offsets to picture x coordinates: one page of `axis_bytes` spans the lane width. Offsets
// past the page end are drawn at the lane's end.
class OffsetScale {
 public:
  explicit OffsetScale(std::uint64_t axis_bytes)
      : axis_bytes_(axis_bytes == 0 ? 1 : axis_bytes),
        per_byte_(style::LANE_WIDTH / static_cast<double>(axis_bytes_)) {}

  [[nodiscard]] double x(std::uint64_t offset) const {
    return style::LANE_X + static_cast<double>(std::min(offset, axis_bytes_)) * per_byte_;
  }
  // The width of [offset, offset + size), at least style::MIN_BOX_WIDTH, within the lane.
  [[nodiscard]] double width(std::uint64_t offset, std::uint64_t size) const {
    const double room = style::LANE_X + style::LANE_WIDTH - x(offset);
    const double wide = static_cast<double>(std::min(size, axis_bytes_)) * per_byte_;
    return std::min(std::max(wide, style::MIN_BOX_WIDTH), std::max(room, style::MIN_BOX_WIDTH));
  }

 private:
  std::uint64_t axis_bytes_;
  double per_byte_;
};

}  // namespace hostx::host_map
