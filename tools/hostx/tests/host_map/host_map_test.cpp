/*
 * Turns host layouts into SVG text, parses that text back into a picture and compares its rows,
 * boxes, labels and legend with what the layout holds. The early tests pin a small worked example
 * down to exact strings and pixel positions; the later ones cover random, empty and crowded
 * layouts, where general checks such as expect_well_drawn replace most fixed expectations. Each
 * test renders for itself and shares no state with the others. The last test hands the SVG to
 * rsvg-convert, so the drawing is also judged by a renderer and not just by the parser used here.
 */
#include "host_map/host_map.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "drawing_checks.hpp"
#include "random_cases.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace host_map_test;  // NOLINT(google-build-using-namespace)

TEST(HostMap, ExampleIsAWellFormedSelfContainedSvg) {
  const MapCase example = example_case();
  const std::string svg = hostx::render_host_map(example.graph, example.layout);
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  // The title must stay the root's first child, since it is looked up by position and not by
  // class.
  EXPECT_EQ(picture->root.children.front().text,
            "Host memory map: 3 input bindings, 2 output bindings, 8 host pages");
  // Nothing outside the picture: no external reference, script or image.
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("<image"), std::string::npos);
}

TEST(HostMap, ExampleDrawsEveryHostSliceWhereItLiesInItsBindingsColour) {
  expect_well_drawn(example_case(), /*folding_rule_only=*/true);
}

TEST(HostMap, ExampleFoldsThePagesFilledInBothLanes) {
  const MapCase example = example_case();
  const auto picture = read_picture(hostx::render_host_map(example.graph, example.layout));
  ASSERT_TRUE(picture.has_value());
  // A span reads as row kind, first page and last page. Four of the eight pages collapse into one
  // band, which leaves five rows.
  EXPECT_EQ(row_spans(*picture), (std::vector<std::string>{"page 0-0", "filled 1-4", "page 5-5",
                                                           "page 6-6", "page 7-7"}));
  // Page 2 has no row of its own; the lookup gives the band whose range 1 to 4 covers it.
  const XmlElement* band_row = row_of_page(*picture, 2);
  ASSERT_NE(band_row, nullptr);
  const std::vector<std::string> texts = texts_in(*band_row);
  // Compares whole texts, not substrings. The bare page range expected last must therefore be a
  // text of its own, and the two binding labels that contain the same range cannot satisfy it.
  const auto has = [&](std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  // Region slices of embeddings end at page 2 offset 2048 and at page 4 offset 0, those of
  // hidden_state at page 3 offset 768: five host slices each on pages 1 to 4.
  EXPECT_TRUE(has("embeddings: pages 1\u20134, 4 pages, 5 slices"));
  EXPECT_TRUE(has("hidden_state: pages 1\u20134, 4 pages, 5 slices"));
  EXPECT_TRUE(has("pages 1\u20134"));
}

TEST(HostMap, MarksReservedBytesCommandWordAndPageKinds) {
  const MapCase example = example_case();
  const auto picture = read_picture(hostx::render_host_map(example.graph, example.layout));
  ASSERT_TRUE(picture.has_value());
  const auto reserved = find_class(picture->root, "reserved");
  ASSERT_EQ(reserved.size(), 1U);
  // A found element carries the row it lies in, which ties the mark to page 0 and not just to a
  // horizontal position.
  EXPECT_EQ(count(*reserved[0].row, "data-first-page"), 0U);
  EXPECT_NEAR(number(*reserved[0].element, "x"), picture->lane_x, 0.01);
  // At the example's scale of 0.25 pixels a byte, the 64 bytes come out 16 pixels wide.
  EXPECT_NEAR(number(*reserved[0].element, "width"), 64 * picture->per_byte, 0.01);

  const auto command = find_class(picture->root, "command-word");
  ASSERT_EQ(command.size(), 1U);
  EXPECT_EQ(count(*command[0].row, "data-first-page"), example.layout.protocol.command_page);
  EXPECT_NEAR(number(*command[0].element, "x"), picture->lane_x, 0.01);

  // The row is dereferenced without a null check, so ask only for pages the picture has; the
  // example has pages 0 to 7.
  const auto subtitle = [&](std::uint64_t page) { return texts_in(*row_of_page(*picture, page)); };
  // Matches the start of a text, so the wording after the page kind can change without breaking
  // the test.
  const auto mentions = [](const std::vector<std::string>& texts, std::string_view what) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.starts_with(what); });
  };
  EXPECT_TRUE(mentions(subtitle(7), "command page"));
  EXPECT_TRUE(mentions(subtitle(5), "data page"));
  EXPECT_FALSE(mentions(subtitle(5), "command page"));
  EXPECT_TRUE(mentions(subtitle(0), "data page"));
}

TEST(HostMap, AxisShowsPageOffsetsAndLegendTellsDirectionsApart) {
  const MapCase example = example_case();
  const std::string svg = hostx::render_host_map(example.graph, example.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  // Offsets are gathered in document order, so one list checks both axes: five ticks 1024 bytes
  // apart, then the same five again.
  std::vector<std::uint64_t> ticks;
  for (const Found& tick : find_class(picture->root, "tick")) {
    ticks.push_back(count(*tick.element, "data-offset"));
  }
  // Above and below the rows.
  EXPECT_EQ(ticks,
            (std::vector<std::uint64_t>{0, 1024, 2048, 3072, 4096, 0, 1024, 2048, 3072, 4096}));
  // A page of 4096 bytes spans 1024 pixels, which is 0.25 pixels a byte.
  EXPECT_NEAR(picture->per_byte * 4096, 1024, 0.01);

  // Every binding in the legend once, with its direction; the same colour means the same binding
  // within a direction, and the first input and first output differ.
  ASSERT_EQ(picture->legend.size(), 5U);
  // Document order matters here: inputs come before outputs, each in binding order, and the first
  // text of an entry is the binding's name.
  std::vector<std::string> names;
  for (const Found& entry : find_class(picture->root, "legend-entry")) {
    names.push_back(text_attribute(*entry.element, "data-direction") + ":" +
                    texts_in(*entry.element).front());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"in:token_ids", "in:attention_mask", "in:embeddings",
                                             "out:logits", "out:hidden_state"}));
  // Legend colours are keyed by direction and index within it. Indices stop at 1 because the
  // example has just two outputs, and at() throws for a missing key.
  for (const std::string direction : {"in", "out"}) {
    EXPECT_NE(picture->legend.at({direction, 0}), picture->legend.at({direction, 1}));
  }
  EXPECT_NE(picture->legend.at({"in", 0}), picture->legend.at({"out", 0}));
  EXPECT_NE(svg.find("Inputs (host \u2192 device)"), std::string::npos);
  EXPECT_NE(svg.find("Outputs (device \u2192 host)"), std::string::npos);
}

TEST(HostMap, RandomBuiltLayoutsAreDrawnSliceBySliceAndFoldedByTheRule) {
  // The seed is fixed and one generator serves all rounds, so a failing round is reached again
  // only by running the rounds before it.
  RandomCases random(20240611);
  int drawn = 0;
  for (int round = 0; round < 300; ++round) {
    ExecutableGraph graph = random.graph();
    // The graph is only moved from after the layout has been built from it. A graph the builder
    // turns down is skipped and not counted as drawn.
    auto layout = vorelk_runtime::build_host_layout(graph);
    if (!layout) {
      continue;
    }
    ++drawn;
    SCOPED_TRACE("round " + std::to_string(round));
    expect_well_drawn({std::move(graph), std::move(*layout)}, /*folding_rule_only=*/true);
    // A fatal assertion inside a helper leaves only that helper, so the loop has to stop itself or
    // it would go on after a broken round.
    if (HasFatalFailure()) {
      return;
    }
  }
  // Guards against a hollow pass: if the builder refused most graphs, the loop would check almost
  // nothing and still succeed. More than half of the 300 rounds must be drawn.
  EXPECT_GT(drawn, 150);
}

TEST(HostMap, RandomRawLayoutsRenderWellFormedAndAccountForEverySlice) {
  RandomCases random(77);
  for (int round = 0; round < 300; ++round) {
    const MapCase map_case = random.raw_case();
    SCOPED_TRACE("round " + std::to_string(round));
    // Rendering the same case twice must give identical text, so output may not depend on anything
    // that varies between calls.
    EXPECT_EQ(hostx::render_host_map(map_case.graph, map_case.layout),
              hostx::render_host_map(map_case.graph, map_case.layout));
    expect_well_drawn(map_case, /*folding_rule_only=*/false);
    if (HasFatalFailure()) {
      return;
    }
  }
}

TEST(HostMap, EmptyLayoutRendersAnEmptyPicture) {
  // Both arguments are value-initialised, so there is no binding in either direction; the frame
  // must still hold without a single row.
  const auto picture = read_picture(hostx::render_host_map({}, {}));
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  EXPECT_TRUE(find_class(picture->root, "row").empty());
  EXPECT_EQ(picture->root.children.front().text,
            "Host memory map: 0 input bindings, 0 output bindings, 0 host pages");
}

TEST(HostMap, ManyBindingsKeepTheLegendBounded) {
  ExecutableGraph graph;
  for (int index = 0; index < 200; ++index) {
    graph.host_outputs.push_back(named("o" + std::to_string(index), {region(1, 0, 0, 64)}));
  }
  const MapCase map_case = built(std::move(graph));
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  // The legend stops at 30 entries and sums up the rest in one line: 200 bindings less 30 leaves
  // the 170 expected below.
  EXPECT_EQ(find_class(picture->root, "legend-entry").size(), 30U);
  EXPECT_NE(svg.find("and 170 more bindings"), std::string::npos);
  expect_well_drawn(map_case, /*folding_rule_only=*/true);
}

// ---------------------------------------------------------------------------------------------

bool rsvg_available() {
  // The shell exits with 0 only when it finds the command; any other status, including a shell
  // that cannot be started, counts as not available. Output is discarded to keep the test log
  // quiet.
  return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
}

void expect_renders_to_png(const std::string& svg, const std::string& stem) {
  const hostx::test::ScratchFolder scratch;
  const std::filesystem::path& directory = scratch.path();
  const std::filesystem::path svg_path = directory / (stem + ".svg");
  const std::filesystem::path png_path = directory / (stem + ".png");
  // Makes sure a PNG found later was written by this run. Removing a file that does not exist is
  // not an error.
  std::filesystem::remove(png_path);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the converter opens the file.
  std::ofstream(svg_path, std::ios::binary) << svg;
  // The single quotes keep paths with spaces in one piece, and the converter's error output is
  // sent to standard output.
  const std::string command =
      "rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream png(png_path, std::ios::binary);
  // Starts as zeros, so a missing or shorter file leaves bytes that cannot match the signature.
  std::array<char, 8> signature{};
  png.read(signature.data(), signature.size());
  // The first array byte is outside ASCII and none is zero, so the literal converts to a string of
  // all eight bytes.
  EXPECT_EQ(std::string(signature.data(), signature.size()), "\x89PNG\r\n\x1A\n");
  std::filesystem::remove(svg_path);
  std::filesystem::remove(png_path);
}

TEST(HostMap, RendersToPngWithARealSvgRenderer) {
  // A machine without the converter reports a skipped test, not a failed one; the skip also
  // returns from the test.
  if (!rsvg_available()) {
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  const MapCase example = example_case();
  expect_renders_to_png(hostx::render_host_map(example.graph, example.layout), "example");
  // The example is joined by two extremes: one binding spread over about a million pages, and
  // 20000 separate bindings.
  const MapCase huge = huge_output_case(1048575);
  expect_renders_to_png(hostx::render_host_map(huge.graph, huge.layout), "huge");
  const MapCase many = many_bindings_case(20000, 6144);
  expect_renders_to_png(hostx::render_host_map(many.graph, many.layout), "many");
}

}  // namespace
