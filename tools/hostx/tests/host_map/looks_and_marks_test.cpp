#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drawing_checks.hpp"
#include "host_map/fold.hpp"
#include "host_map/host_map.hpp"
#include "host_map/style.hpp"

namespace {

using namespace host_map_test;  // NOLINT(google-build-using-namespace)

// The <pattern> elements of the picture's <defs> by id.
std::map<std::string, const XmlElement*> patterns_of(const Picture& picture) {
  std::map<std::string, const XmlElement*> patterns;
  std::vector<const XmlElement*> found;
  find_named(picture.root, "pattern", found);
  for (const XmlElement* pattern : found) {
    patterns[text_attribute(*pattern, "id")] = pattern;
  }
  return patterns;
}

// What a fill looks like: a plain colour, or the colour under a pattern's first rectangle and
// the pattern's id.
std::pair<std::string, std::string> look_of(const std::string& fill,
                                            const std::map<std::string, const XmlElement*>& defs) {
  if (!fill.starts_with("url(#")) {
    return {fill, ""};
  }
  const std::string id = fill.substr(5, fill.size() - 6);
  const auto pattern = defs.find(id);
  EXPECT_NE(pattern, defs.end()) << "no pattern " << id;
  if (pattern == defs.end()) {
    return {"", id};
  }
  return {text_attribute(pattern->second->children.at(0), "fill"), id};
}

// Past the twelve colours, every binding of a direction still has a look of its own: a colour
// and a texture no other binding of the direction shares; each look is a pattern of the picture.
TEST(HostMap, EveryBindingKeepsALookOfItsOwnPastThePalette) {
  ExecutableGraph graph;
  for (std::uint32_t index = 0; index < 60; ++index) {
    graph.host_inputs.push_back(
        named("i" + std::to_string(index), {region(index, 0x50000, 0, 64)}));
    graph.host_outputs.push_back(
        named("o" + std::to_string(index), {region(index, 0x53000, 0, 64)}));
  }
  const MapCase map_case = built(std::move(graph));
  expect_well_drawn(map_case, /*folding_rule_only=*/true);
  const auto picture = read_picture(hostx::render_host_map(map_case.graph, map_case.layout));
  ASSERT_TRUE(picture.has_value());
  const auto defs = patterns_of(*picture);
  std::array<std::map<std::string, std::string>, 2> fill_of_binding;  // by the title's name
  for (const Found& box : find_class(picture->root, "slice")) {
    const std::string title = title_of(*box.element);
    fill_of_binding[lane_of(box)][title.substr(0, title.find(':'))] =
        text_attribute(*box.element, "fill");
  }
  for (std::size_t lane = 0; lane < 2; ++lane) {
    ASSERT_EQ(fill_of_binding[lane].size(), 60U);
    std::set<std::pair<std::string, std::string>> looks;
    for (const auto& [name, fill] : fill_of_binding[lane]) {
      const auto look = look_of(fill, defs);
      EXPECT_FALSE(look.first.empty()) << name;
      EXPECT_TRUE(looks.insert(look).second) << name << " looks like another binding";
      // The first twelve are plain colours, the others textured.
      EXPECT_EQ(look.second.empty(), std::stoul(name.substr(1)) < 12) << name << " " << fill;
    }
  }
  // Patterns stand for distinct looks: no two share a colour and a texture.
  std::set<std::pair<std::string, std::string>> pattern_looks;
  for (const auto& [id, pattern] : defs) {
    if (pattern->has_class("look")) {
      EXPECT_TRUE(pattern_looks
                      .insert({text_attribute(*pattern, "data-colour"),
                               text_attribute(*pattern, "data-texture")})
                      .second)
          << id;
    }
  }
}

// Red, green and blue of "#rrggbb".
std::array<double, 3> rgb(std::string_view colour) {
  std::array<double, 3> channels{};
  for (std::size_t at = 0; at < 3; ++at) {
    channels[at] = std::stoi(std::string(colour.substr(1 + 2 * at, 2)), nullptr, 16);
  }
  return channels;
}

double distance(std::string_view a, std::string_view b) {
  const auto left = rgb(a);
  const auto right = rgb(b);
  return std::hypot(left[0] - right[0], left[1] - right[1], left[2] - right[2]);
}

// The legend's swatches of the reserved bytes, folded bands and the command word are unlike any
// colour a binding can have: far from every colour of the palette. The example draws all three.
TEST(HostMap, MarksLookUnlikeAnyBinding) {
  const MapCase example = example_case();
  const auto picture = read_picture(hostx::render_host_map(example.graph, example.layout));
  ASSERT_TRUE(picture.has_value());
  const auto defs = patterns_of(*picture);
  const auto marks = find_class(picture->root, "legend-mark");
  ASSERT_EQ(marks.size(), 3U);
  for (const Found& mark : marks) {
    std::vector<const XmlElement*> swatches;
    find_named(*mark.element, "rect", swatches);
    ASSERT_EQ(swatches.size(), 1U);
    const std::string colour = look_of(text_attribute(*swatches[0], "fill"), defs).first;
    for (const std::string_view binding : hostx::host_map::style::PALETTE) {
      EXPECT_GE(distance(colour, binding), 60) << colour << " is close to " << binding;
    }
  }
}

// Hundreds of distinct pages that do not fold: the picture's height stays within what a
// renderer draws, the offset axis comes again after every 20 rows, and the subtitle states when
// pages fold.
TEST(HostMap, AxisRepeatsEveryScreenfulOfRowsAndTheFoldingRuleIsStated) {
  const hostx::host_map::FoldLimits limits;
  const MapCase strided =
      strided_input_case(static_cast<std::uint32_t>(limits.max_rows - 1), 4096, 256);
  const auto picture = read_picture(hostx::render_host_map(strided.graph, strided.layout));
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  const std::vector<Found> rows = find_class(picture->root, "row");
  ASSERT_EQ(rows.size(), limits.max_rows);
  for (const Found& row : rows) {
    ASSERT_EQ(text_attribute(*row.element, "data-kind"), "page");
  }
  // Each axis is a group of ticks; rows lie between consecutive axes, at most 20 of them.
  const std::vector<Found> axes = find_class(picture->root, "axis");
  EXPECT_EQ(axes.size(), (limits.max_rows + 19) / 20 + 1);
  std::vector<double> axis_tops;
  for (const Found& axis : axes) {
    axis_tops.push_back(number(*find_class(*axis.element, "tick").front().element, "y1"));
  }
  std::size_t row = 0;
  for (std::size_t at = 0; at + 1 < axis_tops.size(); ++at) {
    std::size_t between = 0;
    for (; row < rows.size(); ++row, ++between) {
      const std::string transform = text_attribute(*rows[row].element, "transform");
      const double y = std::stod(transform.substr(transform.find(',') + 1));
      if (y > axis_tops[at + 1]) {
        break;
      }
    }
    EXPECT_GT(between, 0U);
    EXPECT_LE(between, 20U);
  }
  EXPECT_EQ(row, rows.size());

  const auto rule = find_class(picture->root, "folding-rule");
  ASSERT_EQ(rule.size(), 1U);
  const std::string& text = rule[0].element->text;
  for (const std::string& stated :
       {std::to_string(limits.min_run) + " or more pages",
        std::to_string(limits.max_rows) + " rows", std::to_string(limits.max_boxes) + " boxes"}) {
    EXPECT_NE(text.find(stated), std::string::npos) << text;
  }
}

// A legend lists only what the picture draws: nothing for an empty layout, no inputs heading
// without inputs, no band mark without a band.
TEST(HostMap, LegendShowsOnlyWhatIsDrawn) {
  const auto empty = read_picture(hostx::render_host_map({}, {}));
  ASSERT_TRUE(empty.has_value());
  std::vector<const XmlElement*> legend_rects;
  for (const Found& legend : find_class(empty->root, "legend")) {
    find_named(*legend.element, "rect", legend_rects);
    EXPECT_TRUE(texts_in(*legend.element).empty());
  }
  EXPECT_TRUE(legend_rects.empty());

  ExecutableGraph graph;
  graph.host_outputs.push_back(named("only_output", {region(1, 0x53000, 0, 256)}));
  const MapCase outputs_only = built(std::move(graph));
  const std::string svg = hostx::render_host_map(outputs_only.graph, outputs_only.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(svg.find("Inputs (host"), std::string::npos);
  std::vector<std::string> marks;
  for (const Found& mark : find_class(picture->root, "legend-mark")) {
    marks.push_back(texts_in(*mark.element).front());
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"reserved: first 64 bytes of page 0",
                                             "command word on the command page"}));
}

// Slices of a few bytes are drawn 3 pixels wide over their neighbours, so none is hidden, and
// the row's note names them.
TEST(HostMap, NarrowSlicesAreWidenedDrawnOnTopAndNamed) {
  ExecutableGraph graph;
  graph.host_inputs.push_back(named("wide", {region(0, 0x50000, 0, 2048)}));
  graph.host_inputs.push_back(named("tiny_a", {region(1, 0x50000, 0, 4)}));
  graph.host_inputs.push_back(named("tiny_b", {region(2, 0x50000, 0, 8)}));
  graph.host_outputs.push_back(named("tiny_c", {region(3, 0x53000, 0, 4)}));
  const MapCase map_case = built(std::move(graph));
  expect_well_drawn(map_case, /*folding_rule_only=*/true);
  const auto picture = read_picture(hostx::render_host_map(map_case.graph, map_case.layout));
  ASSERT_TRUE(picture.has_value());
  const XmlElement* page_0 = row_of_page(*picture, 0);
  ASSERT_NE(page_0, nullptr);
  bool seen_narrow = false;
  for (const Found& box : find_class(*page_0, "slice")) {
    const bool narrow = number(*box.element, "width") == 3.0;
    EXPECT_FALSE(seen_narrow && !narrow) << "a wide box drawn over a narrow one";
    seen_narrow = seen_narrow || narrow;
  }
  const auto note = find_class(*page_0, "row-note");
  ASSERT_EQ(note.size(), 1U);
  EXPECT_EQ(note[0].element->text,
            "widened to show: in tiny_a (4 bytes at 0x840), in tiny_b (8 bytes at 0x880), "
            "out tiny_c (4 bytes at 0x40)");
}

}  // namespace
