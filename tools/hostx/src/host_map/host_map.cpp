/*
 * Turns a runtime graph and its host layout into one SVG document held in a string. The layout is
 * first read into a map, and the map is folded into rows. Title, summary, legend and rows are then
 * drawn into a body string while a running y moves down the page. Only after that is the outer
 * element written, because the final y gives its height and the fills have by then recorded which
 * textures were used. Each drawing step takes the y where it starts and returns the y below it, so
 * the steps must run from top to bottom.
 */
#include "host_map/host_map.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "host_map/axis.hpp"
#include "host_map/fills.hpp"
#include "host_map/fold.hpp"
#include "host_map/legend.hpp"
#include "host_map/model.hpp"
#include "host_map/rows.hpp"
#include "host_map/style.hpp"
#include "host_map/svg_element.hpp"
#include "host_map/wording.hpp"

namespace hostx {
namespace {

using namespace host_map;  // NOLINT(google-build-using-namespace): this file assembles its parts

// Used both for the visible heading and for the SVG title element, so the two agree.
std::string picture_title(const HostMap& map) {
  return "Host memory map: " +
         counted(map.direction(Direction::In).bindings().size(), "input binding") + ", " +
         counted(map.direction(Direction::Out).bindings().size(), "output binding") + ", " +
         counted(map.page_count, "host page");
}

// With command page 4 among 5 pages, the text counts 4 data pages, gives their range as 0–3 and
// then names command page 4: the command page's number doubles as the count of data pages before
// it.
std::string pages_summary(const HostMap& map) {
  if (map.page_count == 0) {
    return "No host pages: the layout has no host inputs or outputs.";
  }
  // Page 0 exists from here on, since a map without pages has already returned.
  std::string text =
      counted(map.page_count, "page") + " of " + std::to_string(map.page_bytes(0)) + " bytes";
  if (map.has_command_page) {
    // The test for 0 keeps the unsigned subtraction from wrapping round to a huge page number.
    text += ": " + counted(map.command_page, "data page") + " (0\u2013" +
            std::to_string(map.command_page == 0 ? 0 : map.command_page - 1) +
            ") and the command page " + std::to_string(map.command_page);
  }
  if (map.call_count > 1) {
    text += "; the first of " + std::to_string(map.call_count) + " calls is drawn";
  }
  return text;
}

// Stripes over a folded band, the same over a neutral grey for the legend, the hatching of the
// reserved bytes, and the binding looks with a texture that the picture uses.
void write_defs(std::string& out, const Fills& fills) {
  // The first pattern has no backing, so the colour beneath shows between its half-transparent
  // stripes; the key version brings its own grey rectangle.
  out +=
      "<defs>\n"
      "<pattern id=\"folded\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"3\" height=\"8\" fill=\"#ffffff\" "
      "fill-opacity=\"0.45\"/></pattern>\n"
      "<pattern id=\"folded-key\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"";
  out += style::FOLDED_KEY_COLOUR;
  out +=
      "\"/><rect width=\"3\" height=\"8\" fill=\"#ffffff\" fill-opacity=\"0.45\"/></pattern>\n"
      "<pattern id=\"reserved\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"5\" height=\"5\" fill=\"";
  out += style::RESERVED_COLOUR;
  out += "\"/><rect width=\"2\" height=\"5\" fill=\"";
  out += style::RESERVED_HATCH_COLOUR;
  out += "\"/></pattern>\n";
  fills.write_patterns(out);
  out += "</defs>\n";
}

// The rows with the offset axis above them, again after every screenful of rows, and below the
// last; gives the y below it all.
double draw_rows_with_axes(std::string& body, const HostMap& map, Fills& fills,
                           std::span<const Row> rows, double y) {
  // Were AXIS_EVERY_ROWS 40, then 100 rows would be drawn in blocks of 40, 40 and 20, with four
  // axes in all.
  for (std::size_t first = 0; first < rows.size(); first += style::AXIS_EVERY_ROWS) {
    draw_axis(body, map, y);
    y += style::AXIS_HEIGHT + style::ROW_GAP / 2;
    const double top = y;
    const std::size_t count = std::min(style::AXIS_EVERY_ROWS, rows.size() - first);
    y = draw_rows(body, map, fills, rows.subspan(first, count), top) - style::ROW_GAP / 2;
    // Taking back the half gap starts the grid exactly at the bottom edge of the axis above; it
    // ends at the y where the next axis begins. Drawn after the rows, it lies over them.
    draw_grid(body, map, top - style::ROW_GAP / 2, y);
  }
  draw_axis(body, map, y);
  return y + style::AXIS_HEIGHT;
}

}  // namespace

std::string render_host_map(const vorelk_runtime::ExecutableGraph& graph,
                            const vorelk_runtime::HostLayout& layout) {
  const HostMap map = read_host_map(graph, layout);
  // The same limits go to the folding and to the sentence that explains it, so the picture states
  // the rule it was made with.
  const FoldLimits limits;
  const std::vector<Row> rows = fold_rows(map, limits);
  Fills fills;

  // The body first: its height sets the picture's.
  std::string body;
  Element(body, "text")
      .number("x", style::MARGIN)
      .number("y", style::MARGIN + style::TITLE_SIZE)
      .attribute("font-size", format_coordinate(style::TITLE_SIZE))
      .attribute("font-weight", "bold")
      .text(picture_title(map));
  Element(body, "text")
      .number("x", style::MARGIN)
      .number("y", style::MARGIN + style::TITLE_SIZE + 20)
      .attribute("font-size", format_coordinate(style::TEXT_SIZE))
      .attribute("fill", style::MUTED_COLOUR)
      .text(pages_summary(map));
  Element(body, "text")
      .attribute("class", "folding-rule")
      .number("x", style::MARGIN)
      .number("y", style::MARGIN + style::TITLE_SIZE + 36)
      .attribute("fill", style::MUTED_COLOUR)
      .text(folding_rule_text(limits));
  double y = draw_legend(body, map, fills, rows, style::MARGIN + style::TITLE_SIZE + 50);
  // Without rows the axes are left out too; otherwise one would be drawn with nothing above it.
  if (!rows.empty()) {
    y = draw_rows_with_axes(body, map, fills, rows, y);
  }
  const double height = y + style::MARGIN;

  std::string out;
  out.reserve(body.size() + 2048);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Stays open while the parts below are appended to the same string, so everything up to close()
  // is nested inside it.
  Element svg(out, "svg");
  svg.attribute("xmlns", "http://www.w3.org/2000/svg")
      .number("width", style::WIDTH)
      .number("height", height)
      .attribute("viewBox",
                 "0 0 " + format_coordinate(style::WIDTH) + ' ' + format_coordinate(height))
      .attribute("font-family", style::FONT_FAMILY)
      .attribute("font-size", format_coordinate(style::LABEL_SIZE))
      .attribute("fill", style::TEXT_COLOUR);
  svg.open();
  Element(out, "title").text(picture_title(map));
  Element(out, "desc")
      .text(
          "Each row is a host page with an input lane (in) and an output lane (out); each box is "
          "a host slice in its binding's colour, and its title names the binding, page, offsets "
          "and bytes, and the region slice with its tile and tile address. Runs of pages whose "
          "lanes are each filled by one binding or empty fold into "
          "striped bands; further folding, only for very large layouts, is stated in the bands "
          "themselves.");
  // Must follow the legend and the rows, which register their textures in the fills as they draw.
  write_defs(out, fills);
  // SVG paints in document order, so this white background has to come before the body or it would
  // cover it.
  Element(out, "rect")
      .number("width", style::WIDTH)
      .number("height", height)
      .attribute("fill", "#ffffff")
      .empty();
  out += body;
  svg.close();
  return out;
}

}  // namespace hostx
