#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing_checks.hpp"
#include "host_map/fold.hpp"
#include "host_map/host_map.hpp"

namespace {

using namespace host_map_test;  // NOLINT(google-build-using-namespace)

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
  expect_every_slice_accounted(*picture, count_pages_and_slices(huge.layout));
  EXPECT_EQ(find_class(picture->root, "row").size(), 3U);
  const XmlElement* band_row = row_of_page(*picture, 500000);
  ASSERT_NE(band_row, nullptr);
  const std::vector<std::string> texts = texts_in(*band_row);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "activations: pages 1\u20131048574, 1048574 pages, 1048574 slices"),
            texts.end());
}

TEST(HostMap, MillionPagesOfSmallBindingsAreSummarisedWithinBounds) {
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
  ASSERT_NE(summary, rows.end());
  const std::vector<std::string> texts = texts_in(*summary->element);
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
  expect_boxes_match_slices(*picture, oracle, strided.graph);
  EXPECT_EQ(row_spans(*picture),
            (std::vector<std::string>{"page 0-0", "alike 1-1999", "page 2000-2000"}));
  const std::vector<std::string> texts = texts_in(*row_of_page(*picture, 7));
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "strided: pages 1\u20131999, 1999 pages laid out alike (1 slice each), "
                      "1999 slices"),
            texts.end());
  // The band shows where each of its pages holds its slice.
  const auto parts = find_class(picture->root, "band-part");
  ASSERT_EQ(parts.size(), 1U);
  EXPECT_NEAR(number(*parts[0].element, "x"), picture->lane_x + 64 * picture->per_byte, 0.01);
  EXPECT_NEAR(number(*parts[0].element, "width"), 256 * picture->per_byte, 0.01);
}

// The picture folds only past its limits: a layout whose pages, drawn one by one, take exactly
// as many rows, or exactly as many boxes, as the limit allows is drawn page by page; one data
// page more folds its pages laid out alike into one band.
TEST(HostMap, FoldsOnlyPastTheRowAndBoxLimits) {
  const hostx::host_map::FoldLimits limits;
  // One 256-byte slice a page: the command page and one row per data page.
  const auto rows_case = [](std::uint64_t rows) {
    return strided_input_case(static_cast<std::uint32_t>(rows - 1), PAGE, 256);
  };
  // 64 bytes in every 128: 32 slices, so 32 boxes, on each data page and none on the command page.
  constexpr std::uint64_t BOXES_PER_PAGE = PAGE / 128;
  ASSERT_EQ(limits.max_boxes % BOXES_PER_PAGE, 0U);
  const auto boxes_case = [](std::uint64_t data_pages) {
    return strided_input_case(static_cast<std::uint32_t>(data_pages), 128, 64);
  };
  struct LimitCase {
    std::string name;
    MapCase map_case;
    bool folded;
  };
  const std::uint64_t box_limit_pages = limits.max_boxes / BOXES_PER_PAGE;
  const LimitCase cases[] = {
      {"rows at the limit", rows_case(limits.max_rows), false},
      {"rows past the limit", rows_case(limits.max_rows + 1), true},
      {"boxes at the limit", boxes_case(box_limit_pages), false},
      {"boxes past the limit", boxes_case(box_limit_pages + 1), true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = render(c.map_case);
    const auto picture = read_picture(svg);
    ASSERT_TRUE(picture.has_value());
    const Oracle oracle = account(c.map_case.graph, c.map_case.layout);
    expect_every_slice_accounted(*picture, oracle);
    const std::uint64_t command_page = c.map_case.layout.protocol.command_page;
    std::vector<std::string> expected;
    if (c.folded) {
      expected = {"page 0-0", "alike 1-" + std::to_string(command_page - 1),
                  "page " + std::to_string(command_page) + "-" + std::to_string(command_page)};
    } else {
      for (std::uint64_t page = 0; page <= command_page; ++page) {
        expected.push_back("page " + std::to_string(page) + "-" + std::to_string(page));
      }
      expect_boxes_match_slices(*picture, oracle, c.map_case.graph);
    }
    EXPECT_EQ(row_spans(*picture), expected);
  }
  // The cases sit on the limits themselves.
  EXPECT_EQ(rows_case(limits.max_rows).layout.protocol.command_page + 1, limits.max_rows);
  EXPECT_EQ(boxes_case(box_limit_pages).layout.protocol.calls[0].inputs.size(), limits.max_boxes);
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

}  // namespace
