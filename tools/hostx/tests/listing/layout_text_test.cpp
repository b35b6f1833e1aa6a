#include "listing/layout_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hostx {
namespace {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;

// The rows of the table under `title` in the text of the graph's layout, up to the blank line
// that ends it.
std::string section(const ExecutableGraph& graph, const std::string& title) {
  const auto layout = vorelk_runtime::build_host_layout(graph);
  EXPECT_TRUE(layout.has_value()) << layout.error().message();
  if (!layout) {
    return {};
  }
  const std::string text = layout_text(graph, *layout);
  const auto start = text.find(title + "\n");
  if (start == std::string::npos) {
    return {};
  }
  const auto body = start + title.size() + 1;
  return text.substr(body, text.find("\n\n", body) - body + 1);
}

// Host slices name the binding whose part of the direction's file holds them, and their offset in
// that binding's own file, past bindings without slices and gaps between a binding's slices;
// names that are not plain words are quoted.
TEST(LayoutText, HostSlicesNameTheirBindings) {
  ExecutableGraph graph;
  graph.host_outputs = {
      Binding{"first", "u8", {}, {RegionSlice{0, 0x53000, 0, 64}}},
      Binding{"empty", "u8", {}, {}},
      Binding{"with gap",
              "u8",
              {},
              {RegionSlice{1, 0x53000, 0, 64}, RegionSlice{1, 0x53100, 3904, 256}}},
      Binding{"last", "u8", {}, {RegionSlice{2, 0x53000, 0, 4}}},
  };
  EXPECT_EQ(section(graph, "Output pages"),
            "  page  page offset  file offset  binding offset  bytes  binding\n"
            "     0  0x40         0x0          0x0                64  first\n"
            "     0  0x80         0x40         0x0                64  \"with gap\"\n"
            "     0  0xfc0        0xf80        0xf40              64  \"with gap\"\n"
            "     1  0x0          0xfc0        0xf80             192  \"with gap\"\n"
            "     1  0xc0         0x1080       0x0                 4  last\n");
}

TEST(LayoutText, SummaryGivesPagesEndsAndCounts) {
  ExecutableGraph graph;
  graph.host_inputs = {Binding{"in", "u8", {}, {RegionSlice{0, 0x50800, 0, 10000}}}};
  EXPECT_EQ(section(graph, "Summary"),
            "  data pages    3\n"
            "  command page  3 at host offset 0x3000\n"
            "  attach order  3, 0-2\n"
            "  host inputs   1 binding, end 0x2750, 3 slices, 12 transfers (the command read "
            "included)\n"
            "  host outputs  none\n"
            "  call          graph: command 0, 13 phases\n"
            "  startup mark  23\n");
  // Counts of one are singular, of none plural: a binding may have no slices.
  graph.host_outputs = {Binding{"one", "u8", {}, {RegionSlice{1, 0x53000, 0, 64}}},
                        Binding{"none", "u8", {}, {}}};
  EXPECT_NE(
      section(graph, "Summary").find("  host outputs  2 bindings, end 0x80, 1 slice, 1 transfer\n"),
      std::string::npos);
  graph.host_outputs = {Binding{"none", "u8", {}, {}}};
  EXPECT_NE(section(graph, "Summary")
                .find("  host outputs  1 binding, end 0x40, 0 slices, 0 transfers\n"),
            std::string::npos);
}

TEST(LayoutText, EmptyLayoutSaysSo) {
  EXPECT_EQ(layout_text(ExecutableGraph{}, vorelk_runtime::HostLayout{}),
            "Summary\n  no host inputs and no host outputs: the layout is empty\n");
}

}  // namespace
}  // namespace hostx
