/*
 * Renders host memory maps to SVG, reads the drawing back and compares it with an oracle computed
 * from the same graph and layout. A case pairs a graph with its layout; the renderer turns it into
 * text, read_picture turns that text into elements plus the scale, left edge and legend, and the
 * helpers match those elements to the oracle's slices. expect_well_drawn runs this whole path for
 * ordinary cases. The million-page cases check a page and slice count instead, together with
 * limits on size and rows. The XML checker has tests of its own, and the last test passes the SVG
 * to an external renderer when one is installed.
 */
#include "host_map.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host_map_layouts.hpp"
#include "host_map_oracle.hpp"
#include "host_map_picture.hpp"
#include "host_map_random.hpp"
#include "host_map_svg_query.hpp"
#include "host_map_text.hpp"
#include "host_map_xml_checker.hpp"

namespace {

using namespace host_map_test;  // NOLINT(google-build-using-namespace)

// The UTF-8 bytes of U+2026. It takes three bytes, so the checks cut size() bytes off a label to
// get back the part of the name that was kept.
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
// Fill expected for a slice to which the oracle assigns no binding. A box that does belong to a
// binding must never have it.
constexpr std::string_view UNPLACED_FILL = "#b0b0b0";

// Lays out the graph and keeps both together. The layout is computed before the graph is moved
// into the result. A refused graph is reported without stopping the test, and the case then
// carries an empty layout, because a fatal assertion cannot be used in a function that returns a
// value.
MapCase built(ExecutableGraph graph) {
  auto layout = vorelk_runtime::build_host_layout(graph);
  EXPECT_TRUE(layout.has_value()) << layout.error();
  return {std::move(graph), layout.value_or(HostLayout{})};
}

MapCase example_case() {
  return built(example_graph());
}

// Gives the name a label should show: the binding's own name, or its index when the name is empty,
// so an unnamed binding 3 becomes "binding 3". Lane 0 reads the inputs and any other lane the
// outputs.
std::string binding_name(const ExecutableGraph& graph, std::size_t lane, std::size_t binding) {
  const auto& bindings = lane == 0 ? graph.host_inputs : graph.host_outputs;
  // Must come before the indexing below, since NONE is a marker and not a position in the vector.
  if (binding == NONE) {
    return "no binding";
  }
  return bindings[binding].name.empty() ? "binding " + std::to_string(binding)
                                        : bindings[binding].name;
}

// The texts of a group's <text> children, in order.
std::vector<std::string> texts_in(const XmlElement& group) {
  std::vector<const XmlElement*> found;
  find_named(group, "text", found);
  std::vector<std::string> result;
  for (const XmlElement* text : found) {
    result.push_back(text->text);
  }
  return result;
}

// Finds the first row whose inclusive page range holds the page, or null when there is none. A
// folded row answers for all its pages: in the example, page 2 gives the row for pages 1 to 4.
const XmlElement* row_of_page(const Picture& picture, std::uint64_t page) {
  for (const Found& row : find_class(picture.root, "row")) {
    if (count(*row.element, "data-first-page") <= page &&
        page <= count(*row.element, "data-last-page")) {
      return row.element;
    }
  }
  return nullptr;
}

// Every box of a page row lies where its host slice lies, as wide as it (at least half a
// pixel), in the colour of the binding the oracle finds for it: the legend's colour for a
// listed binding, the same colour for every box of one binding, and different colours for
// neighbouring bindings.
void expect_boxes_match_slices(const Picture& picture, const Oracle& oracle) {
  // With no pages there is no scale to check against, so this case has to leave before the demand
  // for a positive scale.
  if (oracle.page_count == 0) {
    EXPECT_TRUE(find_class(picture.root, "slice").empty());
    return;
  }
  ASSERT_GT(picture.per_byte, 0);
  // Remembers the first fill seen for each direction and binding across all rows, so a binding
  // that spans several pages is held to one colour.
  std::map<std::pair<std::string, std::size_t>, std::string> colours;
  for (const Found& row : find_class(picture.root, "row")) {
    // Folded rows stand for many pages and have no single page to compare with.
    if (text_attribute(*row.element, "data-kind") != "page") {
      continue;
    }
    const std::uint64_t page = count(*row.element, "data-first-page");
    std::array<std::vector<const XmlElement*>, 2> boxes;
    for (const Found& box : find_class(*row.element, "slice")) {
      boxes[lane_of({box.element, row.element, box.lane})].push_back(box.element);
    }
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const auto& slices = oracle.on_page(lane, page);
      // Fatal because the loop below pairs boxes and slices by index and would read past the end
      // of the shorter list.
      ASSERT_EQ(boxes[lane].size(), slices.size()) << "page " << page << " lane " << lane;
      // Orders the boxes from left to right so that the nth box meets the nth slice of the oracle.
      // The sort is stable, so boxes with the same x stay in document order.
      std::stable_sort(boxes[lane].begin(), boxes[lane].end(),
                       [](const XmlElement* a, const XmlElement* b) {
                         return number(*a, "x") < number(*b, "x");
                       });
      for (std::size_t at = 0; at < slices.size(); ++at) {
        const OracleSlice& slice = slices[at];
        const XmlElement& box = *boxes[lane][at];
        // Both ends are clamped to the page. A slice at offset 4000 with 200 bytes is expected to
        // end at 4096, so its box covers 96 bytes.
        const double offset = static_cast<double>(std::min<std::uint64_t>(slice.offset, 4096));
        const double end =
            static_cast<double>(std::min<std::uint64_t>(slice.offset + slice.size, 4096));
        EXPECT_NEAR(number(box, "x"), picture.lane_x + offset * picture.per_byte, 0.01);
        // The floor keeps tiny slices visible. At a quarter pixel per byte, a slice of one byte
        // would be 0.25 pixels wide and is expected at 0.5.
        EXPECT_NEAR(number(box, "width"), std::max((end - offset) * picture.per_byte, 0.5), 0.01);
        const std::string fill = text_attribute(box, "fill");
        // Slices without a binding stay out of the colour map, so they play no part in the
        // comparison of neighbours.
        if (slice.binding == NONE) {
          EXPECT_EQ(fill, UNPLACED_FILL) << "page " << page;
          continue;
        }
        const auto listed = picture.legend.find({direction_name(lane), slice.binding});
        // The legend is bounded and may leave bindings out. An unlisted binding is still held to
        // one colour by the map below.
        if (listed != picture.legend.end()) {
          EXPECT_EQ(fill, listed->second) << "page " << page;
        }
        // try_emplace leaves an existing entry alone, so the comparison is with the fill of the
        // binding's first box, or trivially with itself when this is the first.
        const auto [known, added] =
            colours.try_emplace({direction_name(lane), slice.binding}, fill);
        EXPECT_EQ(known->second, fill) << "binding " << slice.binding << " in two colours";
        EXPECT_NE(fill, UNPLACED_FILL);
      }
    }
  }
  for (auto at = colours.begin(); at != colours.end(); ++at) {
    // Neighbours are bindings of one direction whose indices differ by one. A binding that appears
    // on no page row has no entry, and its pairs are skipped.
    const auto next = colours.find({at->first.first, at->first.second + 1});
    if (next != colours.end()) {
      EXPECT_NE(at->second, next->second)
          << "bindings " << at->first.second << " and " << next->first.second << " look alike";
    }
  }
}

// Labels of page rows: each starts 3 pixels into a box and reads that box's binding name, whole
// or cut at a code point boundary and ended by "…"; a box wide enough for its whole name at an
// em per code point is labelled with it whole, and a box narrower than 8 pixels is not labelled.
void expect_labels_fit(const Picture& picture, const Oracle& oracle, const ExecutableGraph& graph) {
  for (const Found& row : find_class(picture.root, "row")) {
    if (text_attribute(*row.element, "data-kind") != "page") {
      continue;
    }
    const std::uint64_t page = count(*row.element, "data-first-page");
    for (const Found& lane_group : find_class(*row.element, "lane")) {
      const std::size_t lane =
          text_attribute(*lane_group.element, "data-direction") == "in" ? 0 : 1;
      const auto& slices = oracle.on_page(lane, page);
      std::vector<const XmlElement*> labels;
      for (const Found& label : find_class(*lane_group.element, "label")) {
        labels.push_back(label.element);
      }
      for (const OracleSlice& slice : slices) {
        // Left edge of the slice's box, clamped in the same way as in the box check so that both
        // agree on where the box starts.
        const double x =
            picture.lane_x +
            static_cast<double>(std::min<std::uint64_t>(slice.offset, 4096)) * picture.per_byte;
        // The inner minimum keeps the unsigned subtraction from wrapping when an offset lies
        // beyond the page. For offset 4000 and size 200 it leaves 96 bytes, which is 24 pixels at
        // a quarter pixel per byte.
        const double width = static_cast<double>(std::min<std::uint64_t>(
                                 slice.size, 4096 - std::min<std::uint64_t>(slice.offset, 4096))) *
                             picture.per_byte;
        const std::string name = binding_name(graph, lane, slice.binding);
        // Slices at the same offset have their labels at the same place: take this one's own.
        std::vector<const XmlElement*> here;
        for (const XmlElement* text : labels) {
          if (std::abs(number(*text, "x") - (x + 3)) < 0.01) {
            here.push_back(text);
          }
        }
        // Looks for the whole name first and only then for a cut one, so that a slice sharing its
        // offset with others prefers the label that is certainly its own.
        auto label = std::find_if(here.begin(), here.end(),
                                  [&](const XmlElement* text) { return text->text == name; });
        if (label == here.end()) {
          label = std::find_if(here.begin(), here.end(), [&](const XmlElement* text) {
            return text->text.ends_with(ELLIPSIS) &&
                   name.starts_with(text->text.substr(0, text->text.size() - ELLIPSIS.size()));
          });
        }
        // Done only when the slice shares its offset with no other; otherwise the label found here
        // could rightly belong to a neighbour.
        if (label == here.end() && !here.empty() && !oracle.shared_offset(lane, page, slice)) {
          label = here.begin();  // reported below as not this slice's label
        }
        std::size_t code_points = 0;
        // Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10. A
        // two-byte letter therefore counts once.
        for (const char c : name) {
          code_points += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
        }
        // One em of 11 pixels per code point, a tenth more as margin, and 6 pixels of padding. A
        // name of six code points needs 6 * 11 * 1.1 + 6 = 78.6 pixels before its full label is
        // demanded.
        if (width >= static_cast<double>(code_points) * 11.0 * 1.1 + 6) {
          ASSERT_NE(label, here.end()) << "no label for " << name << " on page " << page;
          EXPECT_EQ((*label)->text, name);
        }
        if (width < 8 && !oracle.shared_offset(lane, page, slice)) {
          EXPECT_TRUE(here.empty()) << "label in a box of " << width << " pixels";
        }
        // Between 8 pixels and the width that demands a full name, a missing label is accepted, so
        // there is nothing more to check.
        if (label == here.end()) {
          continue;
        }
        const std::string& text = (*label)->text;
        if (text != name) {
          ASSERT_TRUE(text.ends_with(ELLIPSIS)) << text;
          const std::string prefix = text.substr(0, text.size() - ELLIPSIS.size());
          EXPECT_FALSE(prefix.empty());
          EXPECT_TRUE(name.starts_with(prefix)) << text << " is not a cut of " << name;
          // Fatal because the next check reads the byte of the name just after the prefix.
          ASSERT_LT(prefix.size(), name.size());
          // The first byte left out must start a new code point. If a two-byte letter C3 A9 were
          // split after C3, the next byte A9 masked with C0 would give 80 and fail here.
          EXPECT_NE(static_cast<unsigned char>(name[prefix.size()]) & 0xC0U, 0x80U)
              << "cut inside a multi-byte sequence: " << text;
        }
      }
    }
  }
}

// The folding rule, checked on the oracle: a filled band spans at least three pages, none of
// them page 0 or the command page, whose lanes are each empty or filled by one binding, the
// same on every page; its band in each non-empty lane names that binding and counts the
// lane's slices on those pages. Runs are maximal: no three page rows in a row, and no page row
// next to a filled band, that the rule would have folded together.
void expect_filled_folding(const Picture& picture, const Oracle& oracle) {
  using Key = std::array<LaneState, 2>;
  // The states of both lanes together. Two pages can share a band only when these pairs are equal,
  // so a change in either lane ends a run.
  const auto key_of = [&](std::uint64_t page) {
    return Key{oracle.state(0, page), oracle.state(1, page)};
  };
  // Says whether a page may be folded at all: it is no landmark, and neither lane is in a mixed
  // state. Pages with an empty lane qualify.
  const auto foldable = [&](std::uint64_t page) {
    const Key key = key_of(page);
    return !oracle.landmark(page) && key[0].kind != LaneState::Kind::Other &&
           key[1].kind != LaneState::Kind::Other;
  };
  const std::vector<Found> rows = find_class(picture.root, "row");
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const XmlElement& row = *rows[at].element;
    const std::uint64_t first = count(row, "data-first-page");
    const std::uint64_t last = count(row, "data-last-page");
    const std::string kind = text_attribute(row, "data-kind");
    if (kind == "filled") {
      // Both ends are inclusive, so pages 1 to 4 count as four. Two equal pages must stay separate
      // rows.
      EXPECT_GE(last - first + 1, 3U);
      for (std::uint64_t page = first; page <= last; ++page) {
        ASSERT_TRUE(foldable(page)) << "page " << page << " folded";
        ASSERT_EQ(key_of(page), key_of(first)) << "page " << page;
      }
      for (const Found& band : find_class(row, "band")) {
        const std::size_t lane = lane_of(band);
        // The first page can speak for the whole band, because the loop above has already shown
        // every page to have the same key.
        EXPECT_EQ(count(*band.element, "data-binding"), key_of(first)[lane].binding);
        std::uint64_t slices = 0;
        // Slices are summed page by page, since one page may hold several slices of the same
        // binding. Four pages, one of them split in two, give 5.
        for (std::uint64_t page = first; page <= last; ++page) {
          slices += oracle.on_page(lane, page).size();
        }
        EXPECT_EQ(count(*band.element, "data-slices"), slices);
      }
    } else {
      EXPECT_EQ(kind, "page");
      EXPECT_EQ(first, last);
    }
    if (kind == "page" && foldable(first)) {
      // Tells whether another row touches this page on either side and has the same foldable
      // contents. For a folded row its first page stands for all, as its pages are equal.
      const auto same_run = [&](std::size_t other) {
        const XmlElement& next = *rows[other].element;
        const std::uint64_t page = count(next, "data-first-page");
        const bool adjacent = page == first + 1 || count(next, "data-last-page") + 1 == first;
        return adjacent && foldable(page) && key_of(page) == key_of(first);
      };
      const bool joins_before = at > 0 && same_run(at - 1);
      const bool joins_after = at + 1 < rows.size() && same_run(at + 1);
      // Looks only forward, so a run of three single pages is caught at its first row. The rows
      // must be consecutive pages: with 5, 6 and 7 alike and drawn singly, the check fails at 5.
      const bool next_joins_on = at + 2 < rows.size() && joins_after &&
                                 text_attribute(*rows[at + 1].element, "data-kind") == "page" &&
                                 foldable(first + 2) && key_of(first + 2) == key_of(first) &&
                                 count(*rows[at + 2].element, "data-first-page") == first + 2;
      EXPECT_FALSE(next_joins_on) << "pages " << first << " to " << first + 2 << " not folded";
      // For the first row, at - 1 wraps to the largest size_t, and the bounds test below then
      // drops it. The same test covers the last row's at + 1.
      for (const std::size_t other : {at - 1, at + 1}) {
        if (other < rows.size() && text_attribute(*rows[other].element, "data-kind") == "filled") {
          EXPECT_FALSE(same_run(other)) << "page " << first << " left out of a band";
        }
      }
      (void)joins_before;
    }
  }
}

// Draws a case, reads it back and runs the checks against one oracle. Passing true adds the
// folding check to the others; false leaves it out. A fatal assertion inside a helper ends only
// that helper, so callers that loop test HasFatalFailure afterwards.
void expect_well_drawn(const MapCase& map_case, bool folding_rule_only) {
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  const Oracle oracle = account(map_case.graph, map_case.layout);
  expect_frame(*picture);
  expect_every_slice_accounted(*picture, oracle);
  expect_boxes_match_slices(*picture, oracle);
  expect_labels_fit(*picture, oracle, map_case.graph);
  if (folding_rule_only) {
    expect_filled_folding(*picture, oracle);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(HostMapXmlChecker, AcceptsWellFormedDocumentsAndDecodesThem) {
  // One document covers a declaration, a comment, both kinds of quote, named, decimal and
  // hexadecimal references, nested and empty elements, and a CDATA section.
  const auto document = parse_xml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<svg a=\"1 &amp; &lt;2&gt;\" "
      "b='&quot;&apos;'><g class=\"row x\"><text>T&#233;&#x4E2D;<![CDATA[<&>]]></text></g>"
      "<rect/></svg>\n");
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ(text_attribute(*document, "a"), "1 & <2>");
  EXPECT_EQ(text_attribute(*document, "b"), "\"'");
  ASSERT_EQ(document->children.size(), 2U);
  EXPECT_TRUE(document->children[0].has_class("row"));
  EXPECT_TRUE(document->children[0].has_class("x"));
  // Classes are compared as whole words, so a prefix of one does not match.
  EXPECT_FALSE(document->children[0].has_class("ro"));
  // The references become UTF-8, two bytes for 233 and three for 4E2D, and the CDATA characters
  // arrive unchanged as text.
  EXPECT_EQ(document->children[0].children[0].text, "T\xC3\xA9\xE4\xB8\xAD<&>");
}

TEST(HostMapXmlChecker, RefusesWhatIsNotWellFormed) {
  // Each entry has its own reason to be refused: broken nesting or a second root, bare markup
  // characters, bad references, attribute mistakes, forbidden characters, invalid UTF-8 such as an
  // overlong form or an encoded surrogate, and misplaced content around the root. A document type
  // declaration is refused as well.
  const std::vector<std::string> faulty = {
      "",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a/><b/>",
      "<a>1 < 2</a>",
      "<a>fish & chips</a>",
      "<a>&nbsp;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>]]></a>",
      "<a x=\"1\" x=\"2\"/>",
      "<a x=1/>",
      "<a x=\"<\"/>",
      "<a x=\"1\"y=\"2\"/>",
      "<a x=\"1/>",
      "<a>\x01</a>",
      "<a>\xC3</a>",
      "<a>\xC0\xAF</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\xEF\xBF\xBE</a>",
      "<!DOCTYPE a><a/>",
      "<a><!-- a -- b --></a>",
      " <?xml version=\"1.0\"?><a/>",
      "<a/>trailing",
      "<1a/>",
  };
  for (const std::string& document : faulty) {
    EXPECT_FALSE(parse_xml(document).has_value()) << "accepted: " << document;
  }
}

TEST(HostMap, ExampleIsAWellFormedSelfContainedSvg) {
  const MapCase example = example_case();
  const std::string svg = hostx::render_host_map(example.graph, example.layout);
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  // The root's first child carries the title, whose counts must agree with the example graph of
  // three inputs and two outputs.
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
  std::vector<std::string> rows;
  for (const Found& row : find_class(picture->root, "row")) {
    rows.push_back(text_attribute(*row.element, "data-kind") + " " +
                   text_attribute(*row.element, "data-first-page") + "-" +
                   text_attribute(*row.element, "data-last-page"));
  }
  // Eight pages become five rows. Pages 5 and 6 stay single even though they touch, because a run
  // needs at least three pages.
  EXPECT_EQ(rows, (std::vector<std::string>{"page 0-0", "filled 1-4", "page 5-5", "page 6-6",
                                            "page 7-7"}));
  const XmlElement* band_row = row_of_page(*picture, 2);
  ASSERT_NE(band_row, nullptr);
  const std::vector<std::string> texts = texts_in(*band_row);
  // Compares whole texts, so a wrong count or range anywhere in the string is noticed.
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
  EXPECT_EQ(count(*reserved[0].row, "data-first-page"), 0U);
  EXPECT_NEAR(number(*reserved[0].element, "x"), picture->lane_x, 0.01);
  // The reserved area is the first 64 bytes of page 0, which is 16 pixels at the example's quarter
  // pixel per byte.
  EXPECT_NEAR(number(*reserved[0].element, "width"), 64 * picture->per_byte, 0.01);

  const auto command = find_class(picture->root, "command-word");
  ASSERT_EQ(command.size(), 1U);
  EXPECT_EQ(count(*command[0].row, "data-first-page"), example.layout.protocol.command_page);
  EXPECT_NEAR(number(*command[0].element, "x"), picture->lane_x, 0.01);

  const auto subtitle = [&](std::uint64_t page) { return texts_in(*row_of_page(*picture, page)); };
  // Matches only the start of a text, so the drawing may add details after the kind of page.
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
  std::vector<std::uint64_t> ticks;
  for (const Found& tick : find_class(picture->root, "tick")) {
    ticks.push_back(count(*tick.element, "data-offset"));
  }
  // Above and below the rows.
  EXPECT_EQ(ticks,
            (std::vector<std::uint64_t>{0, 1024, 2048, 3072, 4096, 0, 1024, 2048, 3072, 4096}));
  // A page of 4096 bytes takes 1024 pixels, which gives a quarter pixel per byte.
  EXPECT_NEAR(picture->per_byte * 4096, 1024, 0.01);

  // Every binding in the legend once, with its direction; the same colour means the same binding
  // within a direction, and the first input and first output differ.
  ASSERT_EQ(picture->legend.size(), 5U);
  std::vector<std::string> names;
  for (const Found& entry : find_class(picture->root, "legend-entry")) {
    names.push_back(text_attribute(*entry.element, "data-direction") + ":" +
                    texts_in(*entry.element).front());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"in:token_ids", "in:attention_mask", "in:embeddings",
                                             "out:logits", "out:hidden_state"}));
  for (const std::string direction : {"in", "out"}) {
    EXPECT_NE(picture->legend.at({direction, 0}), picture->legend.at({direction, 1}));
  }
  // Index 0 exists in both directions, so the colour must depend on the direction as well as on
  // the index.
  EXPECT_NE(picture->legend.at({"in", 0}), picture->legend.at({"out", 0}));
  EXPECT_NE(svg.find("Inputs (host \u2192 device)"), std::string::npos);
  EXPECT_NE(svg.find("Outputs (device \u2192 host)"), std::string::npos);
}

TEST(HostMap, RandomBuiltLayoutsAreDrawnSliceBySliceAndFoldedByTheRule) {
  // A fixed seed makes a failing round repeatable; the trace below names the round.
  RandomCases random(20240611);
  int drawn = 0;
  for (int round = 0; round < 300; ++round) {
    ExecutableGraph graph = random.graph();
    auto layout = vorelk_runtime::build_host_layout(graph);
    // A random graph may be refused by the layout builder. Such rounds are skipped and not
    // counted.
    if (!layout) {
      continue;
    }
    ++drawn;
    SCOPED_TRACE("round " + std::to_string(round));
    expect_well_drawn({std::move(graph), std::move(*layout)}, /*folding_rule_only=*/true);
    // Fatal assertions in the helper return only from the helper, so without this the loop would
    // go on after a broken drawing.
    if (HasFatalFailure()) {
      return;
    }
  }
  // Guards against a test that passes because nearly every graph was refused: more than half of
  // the 300 rounds must have been drawn.
  EXPECT_GT(drawn, 150);
}

TEST(HostMap, RandomRawLayoutsRenderWellFormedAndAccountForEverySlice) {
  RandomCases random(77);
  for (int round = 0; round < 300; ++round) {
    const MapCase map_case = random.raw_case();
    SCOPED_TRACE("round " + std::to_string(round));
    // Rendering the same case twice must give identical bytes, so the output may not depend on
    // anything but its input.
    EXPECT_EQ(hostx::render_host_map(map_case.graph, map_case.layout),
              hostx::render_host_map(map_case.graph, map_case.layout));
    expect_well_drawn(map_case, /*folding_rule_only=*/false);
    if (HasFatalFailure()) {
      return;
    }
  }
}

TEST(HostMap, EscapesXmlSpecialsAndKeepsUtf8NamesIntact) {
  ExecutableGraph graph = example_graph();
  graph.host_inputs[0].name = "a<b&c>\"d'e";
  // The literal is split before the "e" because a hexadecimal escape takes every hex digit that
  // follows; joined, the "e" would become part of the escape.
  graph.host_outputs[1].name =
      "Gr\xC3\xB6\xC3\x9F"
      "e_\xE5\xBC\xA0\xE9\x87\x8F_\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";
  const MapCase map_case = built(graph);
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  EXPECT_NE(svg.find("a&lt;b&amp;c&gt;&quot;d&apos;e"), std::string::npos);
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
  // Names outside ASCII must appear as raw UTF-8 bytes and not as numeric references.
  EXPECT_NE(svg.find(graph.host_outputs[1].name), std::string::npos);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  std::vector<std::string> names;
  for (const Found& name : find_class(picture->root, "legend-name")) {
    names.push_back(name.element->text);
  }
  // Reading the SVG back must undo the escaping, so the legend holds exactly the original names.
  EXPECT_NE(std::find(names.begin(), names.end(), graph.host_inputs[0].name), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), graph.host_outputs[1].name), names.end());
  expect_well_drawn(map_case, /*folding_rule_only=*/true);
}

TEST(HostMap, ReplacesWhatXmlCannotHoldAndStaysWellFormed) {
  ExecutableGraph graph = example_graph();
  // Mixes control characters, stray bytes and an encoded surrogate. The pieces are joined at run
  // time so that the "e" of "end" is not swallowed by the escape before it.
  graph.host_inputs[0].name = std::string("ctl\x01\x1F", 5) + "bad\xFF\xC3" + "end\xED\xA0\x80";
  // The explicit length of 5 keeps the embedded zero byte; without it the string would stop after
  // "nul".
  graph.host_inputs[1].name = std::string("nul\0x", 5);
  graph.host_outputs[0].name = "\xEF\xBF\xBE\xE2\x82";  // U+FFFE and a cut sequence
  const MapCase map_case = built(graph);
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  // Each control character and each stray byte becomes one U+FFFD, two after "ctl" and two after
  // "bad". The match ends at "end", so the number used for the surrogate is left open.
  EXPECT_NE(svg.find("ctl\xEF\xBF\xBD\xEF\xBF\xBD"
                     "bad\xEF\xBF\xBD\xEF\xBF\xBD"
                     "end"),
            std::string::npos);
  EXPECT_NE(svg.find("nul\xEF\xBF\xBDx"), std::string::npos);
}

TEST(HostMap, LabelsAreCutOnCodePointBoundariesInNarrowBoxes) {
  // Names of many multi-byte letters in boxes of all widths: cut labels still read as UTF-8.
  RandomCases random(5);
  for (int round = 0; round < 60; ++round) {
    ExecutableGraph graph;
    for (int index = 0; index < 12; ++index) {
      // Sizes are multiples of 32 bytes starting at 32, so at a quarter pixel per byte the
      // narrowest whole box is 8 pixels, the least width at which a label is allowed.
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
    // There are three outcomes: the whole name, which must fit; an empty label, which is always
    // accepted; and a cut name. Testing for the whole name first also settles the case of an empty
    // name.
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
    // The ellipsis counts towards the width, and the small allowance absorbs floating-point
    // rounding.
    EXPECT_LE(hostx::host_map::estimated_width(label, 11), width + 1e-9);
  }
}

// Million-page layouts: how long they take to render is the benchmarks' business, not a test's
// (the machines are shared); here they must come out small and bounded, every slice accounted.
std::string render(const MapCase& map_case) {
  return hostx::render_host_map(map_case.graph, map_case.layout);
}

TEST(HostMap, MillionPageLayoutFoldsIntoASmallPicture) {
  const MapCase huge = huge_output_case(1048575);  // 4 GiB less 4160 bytes of one binding
  const std::string svg = render(huge);
  EXPECT_LT(svg.size(), 32U * 1024);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  // Only pages and slices are counted here, from the layout alone, so boxes and labels are not
  // compared one by one.
  expect_every_slice_accounted(*picture, count_pages_and_slices(huge.layout));
  // Page 0 and the command page are never folded, and everything between them is filled by one
  // binding, which leaves three rows for over a million pages.
  EXPECT_EQ(find_class(picture->root, "row").size(), 3U);
  const XmlElement* band_row = row_of_page(*picture, 500000);
  ASSERT_NE(band_row, nullptr);
  const std::vector<std::string> texts = texts_in(*band_row);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "activations: pages 1\u20131048574, 1048574 pages, 1048574 slices"),
            texts.end());
}

TEST(HostMap, MillionPagesOfSmallBindingsAreSummarisedWithinBounds) {
  // Each binding is one and a half pages long, so filled runs of three pages cannot form and the
  // renderer has to limit the rows in another way.
  const MapCase many = many_bindings_case(1048575, 6144);  // a binding boundary on most pages
  const std::string svg = render(many);
  EXPECT_LT(svg.size(), 4U * 1024 * 1024);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  expect_every_slice_accounted(*picture, count_pages_and_slices(many.layout));
  const auto rows = find_class(picture->root, "row");
  EXPECT_LE(rows.size(), 401U);
  EXPECT_LE(find_class(picture->root, "slice").size(), 12000U);
  // The picture starts at page 0, ends at the command page, and states what it folded.
  EXPECT_EQ(text_attribute(*rows.front().element, "data-kind"), "page");
  EXPECT_EQ(text_attribute(*rows.back().element, "data-first-page"), "1048575");
  const auto summary = std::find_if(rows.begin(), rows.end(), [](const Found& row) {
    return text_attribute(*row.element, "data-kind") == "summary";
  });
  // Fatal because the iterator is dereferenced on the next line.
  ASSERT_NE(summary, rows.end());
  const std::vector<std::string> texts = texts_in(*summary->element);
  // Both phrases must occur in the same text, so the note about skipped detail also has to name
  // the bindings it covers.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    return text.find("not drawn one by one") != std::string::npos &&
           text.find("bindings (out_") != std::string::npos;
  }));
}

TEST(HostMap, PagesLaidOutAlikeFoldWhenThereAreTooManyRows) {
  // 256 bytes at offset 64 of every page: no page is filled, every page looks like the next.
  const MapCase strided = strided_input_case(2000, 4096, 256);
  const auto picture = read_picture(hostx::render_host_map(strided.graph, strided.layout));
  ASSERT_TRUE(picture.has_value());
  const Oracle oracle = account(strided.graph, strided.layout);
  expect_every_slice_accounted(*picture, oracle);
  expect_boxes_match_slices(*picture, oracle);
  std::vector<std::string> rows;
  for (const Found& row : find_class(picture->root, "row")) {
    rows.push_back(text_attribute(*row.element, "data-kind") + " " +
                   text_attribute(*row.element, "data-first-page") + "-" +
                   text_attribute(*row.element, "data-last-page"));
  }
  // The 2001 pages shrink to three rows. The kind is "alike" and not "filled" because each page
  // holds only 256 bytes, and the command page at 2000 stays apart.
  EXPECT_EQ(rows, (std::vector<std::string>{"page 0-0", "alike 1-1999", "page 2000-2000"}));
  const std::vector<std::string> texts = texts_in(*row_of_page(*picture, 7));
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "strided: pages 1\u20131999, 1999 pages laid out alike (1 slice each), "
                      "1999 slices"),
            texts.end());
  // The band shows where each of its pages holds its slice.
  const auto parts = find_class(picture->root, "band-part");
  ASSERT_EQ(parts.size(), 1U);
  // The slice's place within the page survives folding: 64 bytes from the left edge and 256 wide,
  // which is 16 and 64 pixels at a quarter pixel per byte.
  EXPECT_NEAR(number(*parts[0].element, "x"), picture->lane_x + 64 * picture->per_byte, 0.01);
  EXPECT_NEAR(number(*parts[0].element, "width"), 256 * picture->per_byte, 0.01);
}

TEST(HostMap, EveryOtherPageUsedIsSummarisedWithItsSliceCount) {
  // A slice on every other page of a million: neither filled nor alike runs.
  const MapCase gaps = strided_input_case(1048575, 8192, 96);
  const std::string svg = render(gaps);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  expect_frame(*picture);
  expect_every_slice_accounted(*picture, count_pages_and_slices(gaps.layout));
  EXPECT_LE(find_class(picture->root, "row").size(), 401U);
  EXPECT_NE(svg.find("not drawn one by one"), std::string::npos);
  EXPECT_LT(svg.size(), 1U << 20);
}

TEST(HostMap, EmptyLayoutRendersAnEmptyPicture) {
  // A default graph and layout have no pages, so no row may be drawn, yet the frame and the title
  // with its zero counts must still be there.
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
    // At 64 bytes each, the 200 outputs need 12800 bytes, a little over three pages, so the number
    // of bindings is tested here and not the number of pages.
    graph.host_outputs.push_back(named("o" + std::to_string(index), {region(1, 0, 0, 64)}));
  }
  const MapCase map_case = built(std::move(graph));
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(find_class(picture->root, "legend-entry").size(), 30U);
  // The 30 entries shown and the 170 left out add up to the 200 bindings.
  EXPECT_NE(svg.find("and 170 more bindings"), std::string::npos);
  expect_well_drawn(map_case, /*folding_rule_only=*/true);
}

// ---------------------------------------------------------------------------------------------

bool rsvg_available() {
  // The shell's exit status tells whether the program is on the path; its output is thrown away.
  return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
}

void expect_renders_to_png(const std::string& svg, const std::string& stem) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  const std::filesystem::path svg_path = directory / (stem + ".svg");
  const std::filesystem::path png_path = directory / (stem + ".png");
  // Removes a PNG left by an earlier run, which could otherwise pass the signature check even if
  // nothing was written now.
  std::filesystem::remove(png_path);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the converter reads it.
  std::ofstream(svg_path, std::ios::binary) << svg;
  const std::string command =
      "rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "' 2>&1";
  // Not fatal, so a failed conversion still reaches the removal of both files below.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream png(png_path, std::ios::binary);
  // Starts as zeros, so a missing or short PNG fails the signature comparison instead of leaving
  // the bytes undefined.
  std::array<char, 8> signature{};
  png.read(signature.data(), signature.size());
  EXPECT_EQ(std::string(signature.data(), signature.size()), "\x89PNG\r\n\x1A\n");
  std::filesystem::remove(svg_path);
  std::filesystem::remove(png_path);
}

TEST(HostMap, RendersToPngWithARealSvgRenderer) {
  if (!rsvg_available()) {
    // Skipping returns from the test at once, so machines without the converter report a skip and
    // not a failure.
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  }
  const MapCase example = example_case();
  // The process id in the file name keeps test processes running at the same time on one machine
  // from overwriting each other's files.
  expect_renders_to_png(hostx::render_host_map(example.graph, example.layout),
                        "host_map_example_" + std::to_string(::getpid()));
  const MapCase huge = huge_output_case(1048575);
  expect_renders_to_png(hostx::render_host_map(huge.graph, huge.layout),
                        "host_map_huge_" + std::to_string(::getpid()));
  const MapCase many = many_bindings_case(20000, 6144);
  expect_renders_to_png(hostx::render_host_map(many.graph, many.layout),
                        "host_map_many_" + std::to_string(::getpid()));
}

}  // namespace
