/*
 * Draws the legend from top to bottom: the input bindings, the output bindings, then the marks
 * that explain special fills in the rows. Each part takes the y where it may start and returns the
 * y below what it drew, so a part with nothing to show takes up no height of its own. Swatches ask
 * the shared Fills for a colour by direction and binding index, just as the lanes do, which keeps
 * an entry and its boxes alike.
 */
#include "host_map/legend.hpp"

#include <algorithm>
#include <string_view>

#include "host_map/label_fit.hpp"
#include "host_map/style.hpp"
#include "host_map/svg_element.hpp"
#include "host_map/wording.hpp"

namespace hostx::host_map {
namespace {

constexpr std::size_t COLUMNS = 3;
constexpr double COLUMN_WIDTH = (style::WIDTH - 2 * style::MARGIN) / COLUMNS;
constexpr double ENTRY_HEIGHT = 19;
constexpr double SWATCH_WIDTH = 16;
constexpr double SWATCH_HEIGHT = 12;

std::string_view heading(Direction direction) {
  return direction == Direction::In ? "Inputs (host \u2192 device)"
                                    : "Outputs (device \u2192 host)";
}

void draw_swatch(std::string& out, double x, double y, std::string_view fill) {
  Element(out, "rect")
      .attribute("class", "swatch")
      .number("x", x)
      .number("y", y)
      .number("width", SWATCH_WIDTH)
      .number("height", SWATCH_HEIGHT)
      .attribute("rx", "2")
      .attribute("fill", fill)
      .attribute("stroke", "#3d4450")
      .attribute("stroke-width", "0.6")
      .empty();
}

// The name is cut to fit first, and the byte count and pages follow it in whatever room is left. A
// short name therefore leaves more space for the detail.
void draw_entry(std::string& out, const HostMap& map, Fills& fills, Direction direction,
                std::size_t binding, double x, double y) {
  const DirectionMap& lanes = map.direction(direction);
  Element group(out, "g");
  group.attribute("class", "legend-entry")
      .attribute("data-direction", style::direction_name(direction))
      .count("data-binding", binding);
  group.open();
  draw_swatch(out, x, y, fills.binding(direction, binding));
  const double text_x = x + SWATCH_WIDTH + 6;
  // The text starts 6 after the swatch, and the other 8 of the 14 stay free before the next
  // column.
  const double room = COLUMN_WIDTH - SWATCH_WIDTH - 14;
  // The name may take at most 55% of the room, so that a long one cannot crowd out the detail.
  const std::string name = fit_label(binding_name(lanes, binding), room * 0.55, style::LABEL_SIZE);
  Element(out, "text")
      .attribute("class", "legend-name")
      .number("x", text_x)
      .number("y", y + SWATCH_HEIGHT - 2)
      .text(name);
  // A span whose first page is above its last means that the binding has no host slices.
  const PageSpan span = lanes.listed_pages(binding);
  std::string detail =
      format_bytes(lanes.binding_bytes(binding)) + " \u00b7 " +
      (span.first <= span.last ? pages_text(span.first, span.last) : std::string("no host slices"));
  // Measured on the name as cut, not on the full one, so the detail sits right behind the visible
  // text.
  const double name_width = estimated_width(name, style::LABEL_SIZE) + 8;
  Element(out, "text")
      .number("x", text_x + name_width)
      .number("y", y + SWATCH_HEIGHT - 2)
      .attribute("fill", style::MUTED_COLOUR)
      .text(fit_label(detail, room - name_width, style::LABEL_SIZE));
  group.close();
}

double draw_direction(std::string& out, const HostMap& map, Fills& fills, Direction direction,
                      double y) {
  const DirectionMap& lanes = map.direction(direction);
  const std::size_t count = lanes.bindings().size();
  if (count == 0) {
    return y;
  }
  Element(out, "text")
      .number("x", style::MARGIN)
      .number("y", y + 13)
      .attribute("font-size", format_coordinate(style::TEXT_SIZE))
      .attribute("font-weight", "bold")
      .attribute("fill", style::lane_tag_colour(direction))
      .text(std::string(heading(direction)) + ": " + counted(count, "binding") + ", " +
            format_bytes(lanes.total_bytes()) + ", " + counted(lanes.slice_count(), "host slice"));
  y += 22;
  // The list stops at LISTED_BINDINGS to bound the legend's height; one closing line counts the
  // rest.
  const std::size_t shown = std::min(count, LISTED_BINDINGS);
  for (std::size_t binding = 0; binding < shown; ++binding) {
    draw_entry(out, map, fills, direction, binding,
               style::MARGIN + static_cast<double>(binding % COLUMNS) * COLUMN_WIDTH,
               y + static_cast<double>(binding / COLUMNS) * ENTRY_HEIGHT);
  }
  // Rounds up to whole lines, so 7 entries take (7 + 2) / 3 = 3 lines, 57 high.
  y += static_cast<double>((shown + COLUMNS - 1) / COLUMNS) * ENTRY_HEIGHT;
  if (shown < count) {
    Element(out, "text")
        .number("x", style::MARGIN)
        .number("y", y + SWATCH_HEIGHT - 2)
        .attribute("fill", style::MUTED_COLOUR)
        .text("\u2026 and " + counted(count - shown, "more binding") +
              ", each in a colour and texture of its own");
    y += ENTRY_HEIGHT;
  }
  return y + 6;
}

// The marks that the rows draw, and only those.
double draw_marks(std::string& out, const HostMap& map, std::span<const Row> rows, double y) {
  // `fill` is either a plain colour or a reference to a pattern that the picture defines, since
  // both go into the same attribute.
  struct Mark {
    std::string_view fill;
    std::string_view text;
  };
  const auto drawn = [rows](auto is) { return std::ranges::any_of(rows, is); };
  std::vector<Mark> marks;
  if (drawn([](const Row& row) { return row.kind == RowKind::Page && row.first_page == 0; })) {
    marks.push_back({"url(#reserved)", "reserved: first 64 bytes of page 0"});
  }
  // Having a command page is not enough: the mark is listed only if that page is drawn as a row of
  // its own, not when it lies within a band.
  if (drawn([&map](const Row& row) {
        return row.kind == RowKind::Page && map.has_command_page &&
               row.first_page == map.command_page;
      })) {
    marks.push_back({style::COMMAND_COLOUR, "command word on the command page"});
  }
  if (drawn([](const Row& row) { return row.kind != RowKind::Page; })) {
    marks.push_back({"url(#folded-key)", "band: pages folded into one row"});
  }
  const bool unplaced = std::ranges::any_of(
      map.directions, [](const DirectionMap& direction) { return direction.has_unplaced(); });
  if (unplaced) {
    marks.push_back({style::UNPLACED_COLOUR, "slice in no binding's file range"});
  }
  if (marks.empty()) {
    return y;
  }
  // At most four marks can be pushed above, so quarters of the width keep them on one line. A
  // fifth would run past the right margin.
  const double width = (style::WIDTH - 2 * style::MARGIN) / 4;
  double x = style::MARGIN;
  for (const Mark& mark : marks) {
    Element group(out, "g");
    group.attribute("class", "legend-mark");
    group.open();
    draw_swatch(out, x, y, mark.fill);
    Element(out, "text")
        .number("x", x + SWATCH_WIDTH + 6)
        .number("y", y + SWATCH_HEIGHT - 2)
        .text(fit_label(mark.text, width - SWATCH_WIDTH - 12, style::LABEL_SIZE));
    group.close();
    x += width;
  }
  return y + ENTRY_HEIGHT + 4;
}

}  // namespace

double draw_legend(std::string& out, const HostMap& map, Fills& fills, std::span<const Row> rows,
                   double top) {
  Element group(out, "g");
  group.attribute("class", "legend");
  group.open();
  // The directions must be drawn in turn, as the outputs start at the y the inputs return; with no
  // inputs that is still `top`.
  double y = draw_direction(out, map, fills, Direction::In, top);
  y = draw_direction(out, map, fills, Direction::Out, y);
  y = draw_marks(out, map, rows, y + 2);
  group.close();
  return y;
}

}  // namespace hostx::host_map
