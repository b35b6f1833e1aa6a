#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "drawing_checks.hpp"
#include "host_map/host_map.hpp"
#include "host_map/label_fit.hpp"
#include "random_cases.hpp"

namespace {

using namespace host_map_test;  // NOLINT(google-build-using-namespace)

TEST(HostMap, EscapesXmlSpecialsAndKeepsUtf8NamesIntact) {
  ExecutableGraph graph = example_graph();
  graph.host_inputs[0].name = "a<b&c>\"d'e";
  graph.host_outputs[1].name =
      "Gr\xC3\xB6\xC3\x9F"
      "e_\xE5\xBC\xA0\xE9\x87\x8F_\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";
  const MapCase map_case = built(graph);
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  EXPECT_NE(svg.find("a&lt;b&amp;c&gt;&quot;d&apos;e"), std::string::npos);
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
  EXPECT_NE(svg.find(graph.host_outputs[1].name), std::string::npos);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  std::vector<std::string> names;
  for (const Found& name : find_class(picture->root, "legend-name")) {
    names.push_back(name.element->text);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), graph.host_inputs[0].name), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), graph.host_outputs[1].name), names.end());
  expect_well_drawn(map_case, /*folding_rule_only=*/true);
}

// `pattern` with every '?' replaced by U+FFFD, the character that stands for what XML cannot hold.
std::string with_replacements(std::string_view pattern) {
  std::string text;
  for (const char c : pattern) {
    text += c == '?' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
  }
  return text;
}

// A binding name is drawn with each byte that starts no character XML can hold replaced by
// U+FFFD, and never passed into the picture as it is: controls, stray and cut sequences,
// surrogates, U+FFFE, and overlong forms, which a lax decoder would read as the ASCII character
// they encode.
TEST(HostMap, ReplacesWhatXmlCannotHoldAndStaysWellFormed) {
  struct NameCase {
    std::string name;
    std::string drawn;  // '?' for U+FFFD
  };
  const NameCase cases[] = {
      {std::string("ctl\x01\x1F", 5) + "bad\xFF\xC3" + "end\xED\xA0\x80", "ctl??bad??end???"},
      {std::string("nul\0x", 5), "nul?x"},
      {"\xEF\xBF\xBE\xE2\x82", "???"},       // U+FFFE and a cut sequence
      {"over\xC1\x81long", "over??long"},    // 'A' in two bytes
      {"slash\xE0\x80\xAF", "slash???"},     // '/' in three bytes
      {"zero\xF0\x80\x80\x80", "zero????"},  // U+0000 in four bytes
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE("drawn as " + c.drawn);
    ExecutableGraph graph = example_graph();
    graph.host_inputs[0].name = c.name;
    const MapCase map_case = built(graph);
    const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
    EXPECT_NE(svg.find(with_replacements(c.drawn)), std::string::npos);
    EXPECT_EQ(svg.find(c.name), std::string::npos);
    EXPECT_TRUE(read_picture(svg).has_value());
  }
}

TEST(HostMap, LabelsAreCutOnCodePointBoundariesInNarrowBoxes) {
  // Names of many multi-byte letters in boxes of all widths: cut labels still read as UTF-8.
  RandomCases random(5);
  for (int round = 0; round < 60; ++round) {
    ExecutableGraph graph;
    for (int index = 0; index < 12; ++index) {
      const std::uint64_t size = 32 * random.pick(1, 60);
      graph.host_outputs.push_back(
          named(random.name(14) + "\xE5\xBC\xA0\xC3\xA9", {region(1, 0, 0, size)}));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expect_well_drawn(built(std::move(graph)), /*folding_rule_only=*/true);
    if (HasFatalFailure()) {
      return;
    }
  }
}

TEST(HostMap, FitLabelKeepsWholeCodePointsWithinTheWidth) {
  RandomCases random(9);
  for (int round = 0; round < 2000; ++round) {
    const std::string name = random.name(10);
    const double width = static_cast<double>(random.pick(0, 300));
    const std::string label = hostx::host_map::fit_label(name, width, 11);
    if (label == name) {
      EXPECT_LE(hostx::host_map::estimated_width(name, 11), width);
      continue;
    }
    if (label.empty()) {
      continue;
    }
    ASSERT_TRUE(label.ends_with(ELLIPSIS)) << label;
    const std::string prefix = label.substr(0, label.size() - ELLIPSIS.size());
    EXPECT_TRUE(name.starts_with(prefix));
    ASSERT_LT(prefix.size(), name.size());
    EXPECT_NE(static_cast<unsigned char>(name[prefix.size()]) & 0xC0U, 0x80U) << label;
    EXPECT_LE(hostx::host_map::estimated_width(label, 11), width + 1e-9);
  }
}

}  // namespace
