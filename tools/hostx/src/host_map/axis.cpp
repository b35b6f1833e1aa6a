/*
 * Draws the horizontal page scale as SVG text appended to `out`: draw_axis the labelled ruler,
 * draw_grid the dashed verticals. Both take their positions from tick_offset and OffsetScale, so a
 * grid line always stands under its mark; a change to one tick formula moves both.
 */
#include "host_map/axis.hpp"

#include <array>
#include <charconv>

#include "host_map/style.hpp"
#include "host_map/svg_element.hpp"

namespace hostx::host_map {
namespace {

constexpr std::uint64_t TICKS = 4;  // intervals across one page

// Divides before multiplying, so a large size cannot overflow, and gives the remainder to the last
// tick so that it lands on the page's end. For 10 bytes the ticks are 0, 2, 4, 6 and 8 + 2 = 10.
std::uint64_t tick_offset(const HostMap& map, std::uint64_t tick) {
  return map.axis_bytes / TICKS * tick + (tick == TICKS ? map.axis_bytes % TICKS : 0);
}

// Decimal with hexadecimal beside it: 1024 becomes "1024 (0x400)".
std::string tick_text(std::uint64_t offset) {
  if (offset == 0) {
    return "0";
  }
  // A 64-bit value needs at most 16 hex digits, so to_chars cannot run out of room; it writes no
  // terminator, hence the end pointer.
  std::array<char, 24> hex{};
  const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), offset, 16).ptr;
  return std::to_string(offset) + " (0x" + std::string(hex.data(), end) + ")";
}

}  // namespace

void draw_axis(std::string& out, const HostMap& map, double y) {
  const OffsetScale scale(map.axis_bytes);
  Element group(out, "g");
  group.attribute("class", "axis");
  group.open();
  Element(out, "text")
      .number("x", style::MARGIN)
      .number("y", y + 14)
      .attribute("fill", style::MUTED_COLOUR)
      .text("page offset in bytes");
  Element(out, "line")
      .number("x1", style::LANE_X)
      .number("y1", y + 24)
      .number("x2", style::LANE_X + style::LANE_WIDTH)
      .number("y2", y + 24)
      .attribute("stroke", "#6b717a")
      .attribute("stroke-width", "1")
      .empty();
  for (std::uint64_t tick = 0; tick <= TICKS; ++tick) {
    const std::uint64_t offset = tick_offset(map, tick);
    const double x = scale.x(offset);
    Element(out, "line")
        .attribute("class", "tick")
        .count("data-offset", offset)
        .number("x1", x)
        .number("y1", y + 19)
        .number("x2", x)
        .number("y2", y + 24)
        .attribute("stroke", "#6b717a")
        .attribute("stroke-width", "1")
        .empty();
    // The outer labels are anchored at their inner side, so they do not stick out past the lane's
    // ends.
    const char* anchor = tick == 0 ? "start" : (tick == TICKS ? "end" : "middle");
    Element(out, "text")
        .number("x", x)
        .number("y", y + 14)
        .attribute("text-anchor", anchor)
        .attribute("fill", style::MUTED_COLOUR)
        .text(tick_text(offset));
  }
  group.close();
}

void draw_grid(std::string& out, const HostMap& map, double top, double bottom) {
  const OffsetScale scale(map.axis_bytes);
  Element group(out, "g");
  // Set on the group, the stroke is inherited by each line in it.
  group.attribute("class", "grid")
      .attribute("stroke", "#c3c8cf")
      .attribute("stroke-width", "0.8")
      .attribute("stroke-dasharray", "2 4");
  group.open();
  for (std::uint64_t tick = 0; tick <= TICKS; ++tick) {
    const double x = scale.x(tick_offset(map, tick));
    Element(out, "line")
        .number("x1", x)
        .number("y1", top)
        .number("x2", x)
        .number("y2", bottom)
        .empty();
  }
  group.close();
}

}  // namespace hostx::host_map
