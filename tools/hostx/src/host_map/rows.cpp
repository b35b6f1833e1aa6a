/*
 * Draws the rows of the picture from top to bottom as SVG groups. draw_rows keeps a running y and
 * hands it to draw_row, which places a group there, so everything inside it uses coordinates local
 * to the row. SVG paints later elements over earlier ones, so the command row's background comes
 * first, then the labels and lanes, and the reserved and command marks last. Each row returns the
 * height it took, because a note makes it taller.
 */
#include "host_map/rows.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "host_map/label_fit.hpp"
#include "host_map/lanes.hpp"
#include "host_map/style.hpp"
#include "host_map/svg_element.hpp"
#include "host_map/wording.hpp"
#include "vorelk/runtime.hpp"

namespace hostx::host_map {
namespace {

// The caption in draw_command_word spells this number out in its text, so the two change together.
constexpr std::uint64_t COMMAND_WORD_BYTES = 4;

// The row's kind as its data-kind attribute gives it, in the order of RowKind.
constexpr std::array<std::string_view, 4> KIND_NAMES = {"page", "filled", "alike", "summary"};

std::string_view kind_name(RowKind kind) {
  return KIND_NAMES[static_cast<std::size_t>(kind)];
}

// Only a row for a single page counts; a folded row whose range starts at the command page gets
// neither the background nor the mark.
bool is_command_row(const HostMap& map, const Row& row) {
  return row.kind == RowKind::Page && map.has_command_page && row.first_page == map.command_page;
}

void draw_page_label(std::string& out, const HostMap& map, const Row& row) {
  const bool command = is_command_row(map, row);
  // Six units of the column stay free, so that a label cut to this width does not touch the lane
  // tag.
  const double width = style::PAGE_LABEL_WIDTH - 6;
  Element(out, "text")
      .attribute("class", "page-label")
      .number("x", style::MARGIN)
      .number("y", style::LANE_HEIGHT - 3)
      .attribute("font-size", format_coordinate(style::TEXT_SIZE))
      .attribute("font-weight", "bold")
      .attribute("fill", command ? style::COMMAND_COLOUR : style::TEXT_COLOUR)
      .text(fit_label(row_title(row), width, style::TEXT_SIZE));
  Element(out, "text")
      .number("x", style::MARGIN)
      .number("y", style::ROW_HEIGHT - 4)
      .attribute("fill", command ? style::COMMAND_COLOUR : style::MUTED_COLOUR)
      .text(fit_label(row_subtitle(map, row), width, style::LABEL_SIZE));
}

// The first 64 bytes of page 0 belong to no binding in either direction.
void draw_reserved(std::string& out, const OffsetScale& scale) {
  // The box stays open until its title is written: SVG viewers show a title child as the tooltip
  // of its parent. On a 4096-byte axis the 64 bytes take 64 * 1024 / 4096 = 16 units.
  Element box(out, "rect");
  box.attribute("class", "reserved")
      .number("x", scale.x(0))
      .number("y", 0)
      .number("width", scale.width(0, vorelk_runtime::HOST_DATA_START))
      .number("height", style::ROW_HEIGHT)
      .attribute("fill", "url(#reserved)")
      .attribute("stroke", "#555b63")
      .attribute("stroke-width", "0.6")
      .open();
  Element(out, "title")
      .text("reserved: page 0, page offset " + hex(0) + ", " +
            counted(vorelk_runtime::HOST_DATA_START, "byte") + " in no binding");
  box.close();
}

void draw_command_word(std::string& out, const HostMap& map, const OffsetScale& scale) {
  const double x = scale.x(map.command_offset);
  // On a 4096-byte axis four bytes would be 1 unit wide, so the minimum of 3 applies.
  const double width = std::max(scale.width(map.command_offset, COMMAND_WORD_BYTES), 3.0);
  Element box(out, "rect");
  box.attribute("class", "command-word")
      .number("x", x)
      .number("y", 0)
      .number("width", width)
      .number("height", style::ROW_HEIGHT)
      .attribute("fill", style::COMMAND_COLOUR)
      .open();
  Element(out, "title")
      .text("command word: page " + std::to_string(map.command_page) + ", page offset " +
            hex(map.command_offset) + ", " + counted(COMMAND_WORD_BYTES, "byte"));
  box.close();
  // The caption starts 6 units right of the box, using the drawn width rather than the true one,
  // so a widened box does not cover it.
  Element(out, "text")
      .number("x", x + width + 6)
      .number("y", style::LANE_HEIGHT + style::LANE_GAP / 2 + 4)
      .attribute("fill", style::COMMAND_COLOUR)
      .text("command word: 4 bytes at offset " + std::to_string(map.command_offset));
}

// The slices of a page row that are drawn wider than they are.
std::vector<WidenedSlice> widened_slices(const HostMap& map, const Row& row) {
  std::vector<WidenedSlice> widened;
  if (row.kind != RowKind::Page) {
    return widened;
  }
  const OffsetScale scale(map.axis_bytes);
  for (const Direction direction : DIRECTIONS) {
    const DirectionMap& lanes = map.direction(direction);
    const SliceRange range = row.lanes[lane_index(direction)];
    // The hint starts afresh for each direction, because inputs and outputs number their bindings
    // separately.
    std::size_t binding = NO_BINDING;
    for (std::size_t at = range.begin; at < range.end; ++at) {
      const vorelk_package::HostSlice& slice = lanes.slice(at);
      binding = lanes.binding_of(slice.file_offset, binding);
      // On a 4096-byte axis 8 bytes make 2 units and are listed, while 12 bytes make exactly 3 and
      // are not. A slice starting close to the lane's end is listed too when less than 3 units
      // remain there.
      if (scale.widened(slice.page_offset, slice.size)) {
        widened.push_back({direction, binding, &slice});
      }
    }
  }
  return widened;
}

// Draws the row at `y` and gives its height.
double draw_row(std::string& out, const HostMap& map, Fills& fills, const Row& row, double y) {
  Element group(out, "g");
  group.attribute("class", "row")
      .attribute("data-kind", kind_name(row.kind))
      .count("data-first-page", row.first_page)
      .count("data-last-page", row.last_page)
      .attribute("transform", "translate(0," + format_coordinate(y) + ")");
  group.open();
  const bool command = is_command_row(map, row);
  if (command) {
    // The background reaches into the gaps on both sides: from -3.5 to 39.5 for a row of height 36
    // and a gap of 9. That leaves one unit free at each edge of the 45-unit pitch, so it does not
    // touch the neighbouring rows.
    Element(out, "rect")
        .number("x", style::MARGIN / 2)
        .number("y", -style::ROW_GAP / 2 + 1)
        .number("width", style::WIDTH - style::MARGIN)
        .number("height", style::ROW_PITCH - 2)
        .attribute("rx", "4")
        .attribute("fill", style::COMMAND_ROW_COLOUR)
        .empty();
  }
  draw_page_label(out, map, row);
  draw_lane(out, map, fills, Direction::In, row, 0);
  draw_lane(out, map, fills, Direction::Out, row, style::LANE_HEIGHT + style::LANE_GAP);
  const OffsetScale scale(map.axis_bytes);
  // These marks follow the lanes, which would otherwise paint over them.
  if (row.kind == RowKind::Page && row.first_page == 0) {
    draw_reserved(out, scale);
  }
  if (command) {
    draw_command_word(out, map, scale);
  }
  // Both lanes must be empty; with slices in just one of them the text would be untrue.
  if (row.kind == RowKind::Filled && row.lanes[0].empty() && row.lanes[1].empty()) {
    Element(out, "text")
        .number("x", style::LANE_X + style::LABEL_PADDING)
        .number("y", style::LANE_HEIGHT - 4.5)
        .attribute("fill", style::MUTED_COLOUR)
        .text("no host slices on these pages");
  }
  // The list is built once and decides both the note and the returned height, so the space
  // reserved always matches what was written.
  const std::vector<WidenedSlice> widened = widened_slices(map, row);
  if (!widened.empty()) {
    Element(out, "text")
        .attribute("class", "row-note")
        .number("x", style::LANE_X)
        .number("y", style::ROW_HEIGHT + style::NOTE_HEIGHT - 3)
        .attribute("fill", style::MUTED_COLOUR)
        .text(widened_note(map, widened, style::LANE_WIDTH));
  }
  group.close();
  // A plain row takes 45 units and a row with a note 59.
  return style::ROW_PITCH + (widened.empty() ? 0 : style::NOTE_HEIGHT);
}

}  // namespace

double draw_rows(std::string& out, const HostMap& map, Fills& fills, std::span<const Row> rows,
                 double top) {
  // Positions must be summed, not computed from the row's index: if the second of three rows has a
  // note, they start at top, top + 45 and top + 104.
  double y = top;
  for (const Row& row : rows) {
    y += draw_row(out, map, fills, row, y);
  }
  return y;
}

}  // namespace hostx::host_map
