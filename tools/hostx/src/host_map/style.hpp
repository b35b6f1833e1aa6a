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
// A slice narrower than this (12 bytes of a 4096-byte page) is drawn this wide, so that it
// shows, and its row's note names it.
inline constexpr double MIN_BOX_WIDTH = 3;
inline constexpr double NOTE_HEIGHT = 14;  // the line of a row's note, below its lanes
inline constexpr double AXIS_HEIGHT = 30;
// The offset axis is drawn again after this many rows, about a screenful.
inline constexpr std::size_t AXIS_EVERY_ROWS = 20;

// Light colours under dark text, neighbours far apart. Binding i of the inputs takes colour
// i mod 12, binding i of the outputs colour (i + 6) mod 12, so that the first input and the
// first output differ; past twelve bindings a texture tells them apart too (host_map/fills.hpp).
// The legend and the lanes tell the directions apart.
inline constexpr std::array<std::string_view, 12> PALETTE = {
    "#8dd3c7", "#fdb462", "#bebada", "#fb8072", "#80b1d3", "#b3de69",
    "#fccde5", "#ffed6f", "#bc80bd", "#ccebc5", "#e5c494", "#a6cee3"};
inline constexpr std::string_view UNPLACED_COLOUR = "#b0b0b0";  // a slice in no binding
inline constexpr std::string_view MIXED_COLOUR = "#dde3ea";     // an alike or summary band
// The marks that are no binding's, each far from every colour of the palette: the strong red
// of the command word, and the mid and dark greys under the stripes of a folded band's key and
// the hatching of the reserved bytes.
inline constexpr std::string_view COMMAND_COLOUR = "#d62728";
inline constexpr std::string_view COMMAND_ROW_COLOUR = "#fdeeee";
inline constexpr std::string_view FOLDED_KEY_COLOUR = "#8c9096";
inline constexpr std::string_view RESERVED_COLOUR = "#5b6169";
inline constexpr std::string_view RESERVED_HATCH_COLOUR = "#d5d8dc";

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
  // Whether [offset, offset + size) is narrower than style::MIN_BOX_WIDTH at this scale.
  [[nodiscard]] bool widened(std::uint64_t offset, std::uint64_t size) const {
    const double room = style::LANE_X + style::LANE_WIDTH - x(offset);
    return std::min(static_cast<double>(std::min(size, axis_bytes_)) * per_byte_, room) <
           style::MIN_BOX_WIDTH;
  }
  // The width of [offset, offset + size) within the lane, at least style::MIN_BOX_WIDTH.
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
