#pragma once

// Reading a rendered host map back for the tests: the parsed document, the offset scale taken
// from its axis ticks, the legend's colours, and checks shared by several tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oracle.hpp"
#include "svg_query.hpp"
#include "xml_checker.hpp"

namespace host_map_test {

inline const char* direction_name(std::size_t lane) {
  return lane == 0 ? "in" : "out";
}

struct Picture {
  XmlElement root;
  double lane_x = 0;    // x of page offset 0
  double per_byte = 0;  // pixels per byte of page offset
  std::map<std::pair<std::string, std::uint64_t>, std::string> legend;  // colour by binding
};

// The picture, or nothing after reporting why it is not a well-formed host map.
inline std::optional<Picture> read_picture(const std::string& svg) {
  auto root = parse_xml(svg);
  if (!root) {
    ADD_FAILURE() << "not well-formed XML: " << root.error();
    return std::nullopt;
  }
  Picture picture;
  picture.root = std::move(*root);
  std::optional<double> start;
  std::optional<double> end;
  for (const Found& tick : find_class(picture.root, "tick")) {
    if (count(*tick.element, "data-offset") == 0) {
      start = number(*tick.element, "x1");
    } else if (count(*tick.element, "data-offset") == 4096) {
      end = number(*tick.element, "x1");
    }
  }
  if (start && end) {
    picture.lane_x = *start;
    picture.per_byte = (*end - *start) / 4096.0;
  }
  for (const Found& entry : find_class(picture.root, "legend-entry")) {
    for (const XmlElement& child : entry.element->children) {
      if (child.has_class("swatch")) {
        picture.legend[{text_attribute(*entry.element, "data-direction"),
                        count(*entry.element, "data-binding")}] = text_attribute(child, "fill");
      }
    }
  }
  return picture;
}

// A self-contained SVG: the namespace, a size matching the view box, a title, a common font,
// and a height any renderer accepts.
inline void expect_frame(const Picture& picture) {
  const XmlElement& svg = picture.root;
  EXPECT_EQ(svg.name, "svg");
  EXPECT_EQ(text_attribute(svg, "xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(text_attribute(svg, "viewBox"),
            "0 0 " + text_attribute(svg, "width") + " " + text_attribute(svg, "height"));
  EXPECT_GT(number(svg, "width"), 0);
  EXPECT_GT(number(svg, "height"), 0);
  EXPECT_LT(number(svg, "height"), 32767);  // cairo's limit on a surface side
  EXPECT_NE(text_attribute(svg, "font-family").find("sans-serif"), std::string::npos);
  ASSERT_FALSE(svg.children.empty());
  EXPECT_EQ(svg.children.front().name, "title");
  EXPECT_FALSE(svg.children.front().text.empty());
}

inline std::size_t lane_of(const Found& found) {
  return text_attribute(*found.lane, "data-direction") == "in" ? 0 : 1;
}

// Rows in page order from page 0 to the last page, without gap or overlap; every host slice
// either its own box in a page row or counted by exactly one band of a folded row.
inline void expect_every_slice_accounted(const Picture& picture, const Oracle& oracle) {
  const std::vector<Found> rows = find_class(picture.root, "row");
  std::uint64_t next = 0;
  for (const Found& row : rows) {
    EXPECT_EQ(count(*row.element, "data-first-page"), next);
    EXPECT_LE(count(*row.element, "data-first-page"), count(*row.element, "data-last-page"));
    next = count(*row.element, "data-last-page") + 1;
  }
  EXPECT_EQ(next, oracle.page_count);

  std::array<std::uint64_t, 2> drawn{};
  for (const Found& box : find_class(picture.root, "slice")) {
    ASSERT_NE(box.row, nullptr);
    ASSERT_NE(box.lane, nullptr);
    EXPECT_EQ(text_attribute(*box.row, "data-kind"), "page");
    ++drawn[lane_of(box)];
  }
  for (const Found& band : find_class(picture.root, "band")) {
    ASSERT_NE(band.row, nullptr);
    ASSERT_NE(band.lane, nullptr);
    EXPECT_NE(text_attribute(*band.row, "data-kind"), "page");
    EXPECT_EQ(text_attribute(*band.element, "data-direction"),
              text_attribute(*band.lane, "data-direction"));
    EXPECT_GT(count(*band.element, "data-slices"), 0U);
    drawn[lane_of(band)] += count(*band.element, "data-slices");
  }
  EXPECT_EQ(drawn[0], oracle.slice_counts[0]);
  EXPECT_EQ(drawn[1], oracle.slice_counts[1]);
}

}  // namespace host_map_test
