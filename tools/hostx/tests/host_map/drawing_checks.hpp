#pragma once

// Checks of a rendered host map against the layout it was drawn from, shared by the host map
// tests: every box where its host slice lies in its binding's colour, labels that fit, and
// filled runs folded by the rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_map/host_map.hpp"
#include "map_cases.hpp"
#include "oracle.hpp"
#include "picture.hpp"
#include "svg_query.hpp"
#include "xml_checker.hpp"

namespace host_map_test {

inline constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
inline constexpr std::string_view UNPLACED_FILL = "#b0b0b0";

inline MapCase built(ExecutableGraph graph) {
  auto layout = vorelk_runtime::build_host_layout(graph);
  EXPECT_TRUE(layout.has_value()) << layout.error();
  return {std::move(graph), layout.value_or(HostLayout{})};
}

inline MapCase example_case() {
  return built(example_graph());
}

inline std::string binding_name(const ExecutableGraph& graph, std::size_t lane,
                                std::size_t binding) {
  const auto& bindings = lane == 0 ? graph.host_inputs : graph.host_outputs;
  if (binding == NONE) {
    return "no binding";
  }
  return bindings[binding].name.empty() ? "binding " + std::to_string(binding)
                                        : bindings[binding].name;
}

// The texts of a group's <text> children, in order.
inline std::vector<std::string> texts_in(const XmlElement& group) {
  std::vector<const XmlElement*> found;
  find_named(group, "text", found);
  std::vector<std::string> result;
  for (const XmlElement* text : found) {
    result.push_back(text->text);
  }
  return result;
}

// Each row of the picture as "<kind> <first page>-<last page>", in order.
inline std::vector<std::string> row_spans(const Picture& picture) {
  std::vector<std::string> rows;
  for (const Found& row : find_class(picture.root, "row")) {
    rows.push_back(text_attribute(*row.element, "data-kind") + " " +
                   text_attribute(*row.element, "data-first-page") + "-" +
                   text_attribute(*row.element, "data-last-page"));
  }
  return rows;
}

inline const XmlElement* row_of_page(const Picture& picture, std::uint64_t page) {
  for (const Found& row : find_class(picture.root, "row")) {
    if (count(*row.element, "data-first-page") <= page &&
        page <= count(*row.element, "data-last-page")) {
      return row.element;
    }
  }
  return nullptr;
}

inline std::string hex_text(std::uint64_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The text of the one <title> child that every box has, or a failure.
inline std::string title_of(const XmlElement& box) {
  std::vector<std::string> titles;
  for (const XmlElement& child : box.children) {
    if (child.name == "title") {
      titles.push_back(child.text);
    }
  }
  EXPECT_EQ(titles.size(), 1U) << "box of class " << text_attribute(box, "class");
  return titles.empty() ? std::string() : titles.front();
}

// Every box of a page row lies where its host slice lies, as wide as it (at least the minimum
// width of 3 pixels, which a narrower slice is widened to), in the colour of the binding the
// oracle finds for it: the legend's colour for a listed binding, the same colour for every box
// of one binding, and different colours for neighbouring bindings. Its title names the binding,
// page, page offset, file offset and bytes of its slice, and its region slice with the tile and
// tile address of its first byte; boxes and slices are paired by it.
inline void expect_boxes_match_slices(const Picture& picture, const Oracle& oracle,
                                      const ExecutableGraph& graph) {
  if (oracle.page_count == 0) {
    EXPECT_TRUE(find_class(picture.root, "slice").empty());
    return;
  }
  ASSERT_GT(picture.per_byte, 0);
  std::map<std::pair<std::string, std::size_t>, std::string> colours;
  for (const Found& row : find_class(picture.root, "row")) {
    if (text_attribute(*row.element, "data-kind") != "page") {
      continue;
    }
    const std::uint64_t page = count(*row.element, "data-first-page");
    std::array<std::multimap<std::string, const XmlElement*>, 2> boxes;
    for (const Found& box : find_class(*row.element, "slice")) {
      boxes[lane_of({box.element, row.element, box.lane})].emplace(title_of(*box.element),
                                                                   box.element);
    }
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const auto& slices = oracle.on_page(lane, page);
      ASSERT_EQ(boxes[lane].size(), slices.size()) << "page " << page << " lane " << lane;
      for (const OracleSlice& slice : slices) {
        const std::string title = binding_name(graph, lane, slice.binding) + ": page " +
                                  std::to_string(page) + ", page offset " + hex_text(slice.offset) +
                                  ", file offset " + hex_text(slice.file_offset) + ", " +
                                  std::to_string(slice.size) +
                                  (slice.size == 1 ? " byte" : " bytes") + slice.source;
        const auto found = boxes[lane].find(title);
        ASSERT_NE(found, boxes[lane].end()) << "no box titled " << title;
        const XmlElement& box = *found->second;
        boxes[lane].erase(found);
        const double offset = static_cast<double>(std::min<std::uint64_t>(slice.offset, 4096));
        const double end =
            static_cast<double>(std::min<std::uint64_t>(slice.offset + slice.size, 4096));
        EXPECT_NEAR(number(box, "x"), picture.lane_x + offset * picture.per_byte, 0.01);
        EXPECT_NEAR(number(box, "width"), std::max((end - offset) * picture.per_byte, 3.0), 0.01);
        const std::string fill = text_attribute(box, "fill");
        if (slice.binding == NONE) {
          EXPECT_EQ(fill, UNPLACED_FILL) << "page " << page;
          continue;
        }
        const auto listed = picture.legend.find({direction_name(lane), slice.binding});
        if (listed != picture.legend.end()) {
          EXPECT_EQ(fill, listed->second) << "page " << page;
        }
        const auto [known, added] =
            colours.try_emplace({direction_name(lane), slice.binding}, fill);
        EXPECT_EQ(known->second, fill) << "binding " << slice.binding << " in two colours";
        EXPECT_NE(fill, UNPLACED_FILL);
      }
    }
  }
  for (auto at = colours.begin(); at != colours.end(); ++at) {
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
inline void expect_labels_fit(const Picture& picture, const Oracle& oracle,
                              const ExecutableGraph& graph) {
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
        const double x =
            picture.lane_x +
            static_cast<double>(std::min<std::uint64_t>(slice.offset, 4096)) * picture.per_byte;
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
        auto label = std::find_if(here.begin(), here.end(),
                                  [&](const XmlElement* text) { return text->text == name; });
        if (label == here.end()) {
          label = std::find_if(here.begin(), here.end(), [&](const XmlElement* text) {
            return text->text.ends_with(ELLIPSIS) &&
                   name.starts_with(text->text.substr(0, text->text.size() - ELLIPSIS.size()));
          });
        }
        if (label == here.end() && !here.empty() && !oracle.shared_offset(lane, page, slice)) {
          label = here.begin();  // reported below as not this slice's label
        }
        std::size_t code_points = 0;
        for (const char c : name) {
          code_points += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
        }
        if (width >= static_cast<double>(code_points) * 11.0 * 1.1 + 6) {
          ASSERT_NE(label, here.end()) << "no label for " << name << " on page " << page;
          EXPECT_EQ((*label)->text, name);
        }
        if (width < 8 && !oracle.shared_offset(lane, page, slice)) {
          EXPECT_TRUE(here.empty()) << "label in a box of " << width << " pixels";
        }
        if (label == here.end()) {
          continue;
        }
        const std::string& text = (*label)->text;
        if (text != name) {
          ASSERT_TRUE(text.ends_with(ELLIPSIS)) << text;
          const std::string prefix = text.substr(0, text.size() - ELLIPSIS.size());
          EXPECT_FALSE(prefix.empty());
          EXPECT_TRUE(name.starts_with(prefix)) << text << " is not a cut of " << name;
          ASSERT_LT(prefix.size(), name.size());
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
inline void expect_filled_folding(const Picture& picture, const Oracle& oracle) {
  using Key = std::array<LaneState, 2>;
  const auto key_of = [&](std::uint64_t page) {
    return Key{oracle.state(0, page), oracle.state(1, page)};
  };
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
      EXPECT_GE(last - first + 1, 3U);
      for (std::uint64_t page = first; page <= last; ++page) {
        ASSERT_TRUE(foldable(page)) << "page " << page << " folded";
        ASSERT_EQ(key_of(page), key_of(first)) << "page " << page;
      }
      for (const Found& band : find_class(row, "band")) {
        const std::size_t lane = lane_of(band);
        EXPECT_EQ(count(*band.element, "data-binding"), key_of(first)[lane].binding);
        std::uint64_t slices = 0;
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
      const auto same_run = [&](std::size_t other) {
        const XmlElement& next = *rows[other].element;
        const std::uint64_t page = count(next, "data-first-page");
        const bool adjacent = page == first + 1 || count(next, "data-last-page") + 1 == first;
        return adjacent && foldable(page) && key_of(page) == key_of(first);
      };
      const bool joins_before = at > 0 && same_run(at - 1);
      const bool joins_after = at + 1 < rows.size() && same_run(at + 1);
      const bool next_joins_on = at + 2 < rows.size() && joins_after &&
                                 text_attribute(*rows[at + 1].element, "data-kind") == "page" &&
                                 foldable(first + 2) && key_of(first + 2) == key_of(first) &&
                                 count(*rows[at + 2].element, "data-first-page") == first + 2;
      EXPECT_FALSE(next_joins_on) << "pages " << first << " to " << first + 2 << " not folded";
      for (const std::size_t other : {at - 1, at + 1}) {
        if (other < rows.size() && text_attribute(*rows[other].element, "data-kind") == "filled") {
          EXPECT_FALSE(same_run(other)) << "page " << first << " left out of a band";
        }
      }
      (void)joins_before;
    }
  }
}

// Every box of the picture (slice, band, slice outline of a band, reserved bytes, command word)
// has exactly one title, which a browser shows on hover.
inline void expect_every_box_titled(const Picture& picture) {
  for (const std::string_view kind : {"slice", "band", "band-part", "reserved", "command-word"}) {
    for (const Found& box : find_class(picture.root, kind)) {
      EXPECT_FALSE(title_of(*box.element).empty()) << kind;
    }
  }
}

// A page row whose slices include some narrower than 3 pixels has a note that names each of
// them, when there are no more than three; a row without has none.
inline void expect_widened_slices_named(const Picture& picture, const Oracle& oracle,
                                        const ExecutableGraph& graph) {
  if (picture.per_byte <= 0) {
    return;
  }
  for (const Found& row : find_class(picture.root, "row")) {
    if (text_attribute(*row.element, "data-kind") != "page") {
      continue;
    }
    const std::uint64_t page = count(*row.element, "data-first-page");
    std::vector<std::string> narrow;
    for (std::size_t lane = 0; lane < 2; ++lane) {
      for (const OracleSlice& slice : oracle.on_page(lane, page)) {
        const double offset = static_cast<double>(std::min<std::uint64_t>(slice.offset, 4096));
        const double end =
            static_cast<double>(std::min<std::uint64_t>(slice.offset + slice.size, 4096));
        if ((end - offset) * picture.per_byte < 3.0) {
          narrow.push_back(std::string(direction_name(lane)) + " " +
                           binding_name(graph, lane, slice.binding) + " (");
        }
      }
    }
    const std::vector<Found> notes = find_class(*row.element, "row-note");
    ASSERT_EQ(notes.size(), narrow.empty() ? 0U : 1U) << "page " << page;
    if (!narrow.empty() && narrow.size() <= 3) {
      for (const std::string& named : narrow) {
        EXPECT_NE(notes[0].element->text.find(named), std::string::npos)
            << notes[0].element->text << " does not name " << named;
      }
    }
  }
}

inline void expect_well_drawn(const MapCase& map_case, bool folding_rule_only) {
  const std::string svg = hostx::render_host_map(map_case.graph, map_case.layout);
  const auto picture = read_picture(svg);
  ASSERT_TRUE(picture.has_value());
  const Oracle oracle = account(map_case.graph, map_case.layout);
  expect_frame(*picture);
  expect_every_slice_accounted(*picture, oracle);
  expect_boxes_match_slices(*picture, oracle, map_case.graph);
  expect_every_box_titled(*picture);
  expect_widened_slices_named(*picture, oracle, map_case.graph);
  expect_labels_fit(*picture, oracle, map_case.graph);
  if (folding_rule_only) {
    expect_filled_folding(*picture, oracle);
  }
}

}  // namespace host_map_test
