#include "host_map/lanes.hpp"

#include <algorithm>
#include <string_view>

#include "host_map/fills.hpp"
#include "host_map/label_fit.hpp"
#include "host_map/style.hpp"
#include "host_map/svg_element.hpp"
#include "host_map/wording.hpp"

namespace hostx::host_map {
namespace {

constexpr double BASELINE = style::LANE_HEIGHT - 4.5;

// The rectangle, of class `kind`, that a host slice takes in its lane: where the slice lies in
// its page and as wide. The caller adds its colours and ends it.
Element slice_rect(std::string& out, const OffsetScale& scale,
                   const vorelk_package::HostSlice& slice, std::string_view kind) {
  Element rect(out, "rect");
  rect.attribute("class", kind)
      .number("x", scale.x(slice.page_offset))
      .number("y", 0)
      .number("width", scale.width(slice.page_offset, slice.size))
      .number("height", style::LANE_HEIGHT);
  return rect;
}

void draw_label(std::string& out, double x, double width, std::string_view text, bool halo) {
  const std::string label = fit_label(text, width - 2 * style::LABEL_PADDING, style::LABEL_SIZE);
  if (label.empty()) {
    return;
  }
  Element element(out, "text");
  element.attribute("class", "label").number("x", x + style::LABEL_PADDING).number("y", BASELINE);
  if (halo) {
    element.attribute("stroke", "#ffffff")
        .attribute("stroke-width", "3")
        .attribute("stroke-opacity", "0.8")
        .attribute("paint-order", "stroke");
  }
  element.text(label);
}

// A box per host slice, in its binding's fill, with a title that a browser shows on hover, and
// labelled with its binding's name where the name fits. Slices widened to the minimum width are
// drawn last, over their neighbours, so that each shows.
void draw_slices(std::string& out, const HostMap& map, Fills& fills, Direction direction,
                 SliceRange range) {
  const DirectionMap& lanes = map.direction(direction);
  const OffsetScale scale(map.axis_bytes);
  Element boxes(out, "g");
  boxes.attribute("stroke", "#3d4450")
      .attribute("stroke-opacity", "0.4")
      .attribute("stroke-width", "0.5");
  boxes.open();
  for (const bool widened : {false, true}) {
    std::size_t binding = NO_BINDING;
    for (std::size_t at = range.begin; at < range.end; ++at) {
      const vorelk_package::HostSlice& slice = lanes.slice(at);
      binding = lanes.binding_of(slice.file_offset, binding);
      if (scale.widened(slice.page_offset, slice.size) != widened) {
        continue;
      }
      Element box = slice_rect(out, scale, slice, "slice");
      box.attribute("fill", fills.binding(direction, binding)).open();
      Element(out, "title").text(slice_title(lanes, binding, at));
      box.close();
    }
  }
  boxes.close();
  std::size_t binding = NO_BINDING;
  for (std::size_t at = range.begin; at < range.end; ++at) {
    const vorelk_package::HostSlice& slice = lanes.slice(at);
    binding = lanes.binding_of(slice.file_offset, binding);
    // A texture under the name would blur it: such labels get a halo.
    const bool textured = binding != NO_BINDING && binding_look(direction, binding).texture != 0;
    draw_label(out, scale.x(slice.page_offset), scale.width(slice.page_offset, slice.size),
               binding_name(lanes, binding), textured);
  }
}

// The band of a folded row: one rectangle over the lane, striped, labelled, and for an alike
// band the outlines of its first page's slices.
void draw_band(std::string& out, const HostMap& map, Fills& fills, Direction direction,
               const Row& row) {
  const SliceRange range = row.lanes[lane_index(direction)];
  if (range.empty()) {
    return;
  }
  const DirectionMap& lanes = map.direction(direction);
  const std::size_t first_binding = lanes.binding_at(range.begin);
  const LaneBindings owners = row.kind == RowKind::Filled
                                  ? LaneBindings{1, first_binding, first_binding, false}
                                  : lane_bindings(lanes, range);
  const bool one_binding = owners.count == 1 && !owners.unplaced;
  const std::string colour =
      one_binding ? fills.binding(direction, owners.first) : std::string(style::MIXED_COLOUR);
  const bool filled = row.kind == RowKind::Filled;
  const std::string label = band_label(map, direction, row);
  Element band(out, "rect");
  band.attribute("class", "band")
      .attribute("data-direction", style::direction_name(direction))
      .count("data-first-page", row.first_page)
      .count("data-last-page", row.last_page)
      .count("data-slices", range.size());
  if (one_binding) {
    band.count("data-binding", owners.first);
  }
  band.number("x", style::LANE_X)
      .number("y", 0)
      .number("width", style::LANE_WIDTH)
      .number("height", style::LANE_HEIGHT)
      .attribute("fill", filled ? std::string_view(colour) : style::MIXED_COLOUR)
      .open();
  Element(out, "title").text(label);
  band.close();
  double parts_end = style::LANE_X;
  if (row.kind == RowKind::Alike) {
    // Every page of the band holds its slices where the first page does.
    const OffsetScale scale(map.axis_bytes);
    const std::size_t per_page = range.size() / row.page_count();
    for (std::size_t at = range.begin; at < range.begin + per_page; ++at) {
      const vorelk_package::HostSlice& slice = lanes.slice(at);
      parts_end = std::max(parts_end,
                           scale.x(slice.page_offset) + scale.width(slice.page_offset, slice.size));
      Element part = slice_rect(out, scale, slice, "band-part");
      part.attribute("fill", one_binding ? colour : "#aab4c0")
          .attribute("stroke", "#3d4450")
          .attribute("stroke-width", "0.5")
          .open();
      Element(out, "title").text(band_part_title(lanes, row, at));
      part.close();
    }
  }
  Element(out, "rect")
      .number("x", style::LANE_X)
      .number("y", 0)
      .number("width", style::LANE_WIDTH)
      .number("height", style::LANE_HEIGHT)
      .attribute("fill", "url(#folded)")
      .attribute("stroke", "#3d4450")
      .attribute("stroke-width", "0.6")
      .attribute("stroke-dasharray", "4 3")
      .empty();
  // The label goes right of the slice outlines when it fits there, so as not to hide them.
  const double room = style::LANE_X + style::LANE_WIDTH - parts_end - 4;
  if (parts_end > style::LANE_X &&
      estimated_width(label, style::LABEL_SIZE) + 2 * style::LABEL_PADDING <= room) {
    draw_label(out, parts_end + 4, room, label, true);
  } else {
    draw_label(out, style::LANE_X, style::LANE_WIDTH, label, true);
  }
}

}  // namespace

void draw_lane(std::string& out, const HostMap& map, Fills& fills, Direction direction,
               const Row& row, double y) {
  const OffsetScale scale(map.axis_bytes);
  const std::uint64_t page_bytes = map.page_bytes(row.first_page);
  const double width = row.kind == RowKind::Page ? scale.width(0, page_bytes) : style::LANE_WIDTH;
  Element lane(out, "g");
  lane.attribute("class", "lane")
      .attribute("data-direction", style::direction_name(direction))
      .attribute("transform", "translate(0," + format_coordinate(y) + ")");
  lane.open();
  Element(out, "text")
      .attribute("class", "lane-tag")
      .number("x", style::LANE_X - 7)
      .number("y", BASELINE)
      .attribute("text-anchor", "end")
      .attribute("font-size", format_coordinate(style::LABEL_SIZE))
      .attribute("fill", style::lane_tag_colour(direction))
      .text(style::direction_name(direction));
  Element(out, "rect")
      .attribute("class", "lane-bg")
      .number("x", style::LANE_X)
      .number("y", 0)
      .number("width", width)
      .number("height", style::LANE_HEIGHT)
      .attribute("fill", style::lane_background(direction))
      .empty();
  if (row.kind == RowKind::Page) {
    draw_slices(out, map, fills, direction, row.lanes[lane_index(direction)]);
  } else {
    draw_band(out, map, fills, direction, row);
  }
  lane.close();
}

}  // namespace hostx::host_map
