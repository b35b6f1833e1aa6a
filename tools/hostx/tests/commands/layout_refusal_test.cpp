// A refused layout is placed in the graph file at the value the refusal is about, with the
// runtime's error and the rule in words; where the file has no such value, at the next place up.

#include "commands/layout_refusal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../json/marked_text.hpp"

namespace hostx {
namespace {

using vorelk_runtime::HostDirection;
using vorelk_runtime::HostLayoutFailure;
using vorelk_runtime::RegionSliceField;
using vorelk_runtime::RuntimeError;

constexpr std::string_view NOT_ENCODABLE = "host exchange address or length is not encodable";

GraphFile read(const std::string& text) {
  auto file = parse_located_graph(text, "g.json");
  EXPECT_TRUE(file.has_value()) << file.error();
  return file.value_or(GraphFile{});
}

// The refusal of the marked graph: it must be refused, and the mark is where the message points.
struct RefusedGraph {
  std::string marked_text;
  std::string path;   // empty where the message has no path
  std::string words;  // what the message holds after the path
};

TEST(LayoutRefusal, IsPlacedAtTheValueItIsAbout) {
  const std::string slice_tail = R"(, "file_offset": 0, "size": 64}]}]})";
  const RefusedGraph cases[] = {
      {R"({"host_inputs": [{"name": "b", "slices": [{"tile": @2048, "tile_address": "0x50000")" +
           slice_tail,
       "host_inputs[0].slices[0].tile", "is on tile 2048, above 2047"},
      {R"({"host_inputs": [{"name": "b", "slices": [{"tile": 0, "tile_address": @"0x54000")" +
           slice_tail,
       "host_inputs[0].slices[0].tile_address", "outside the window 0x50000..0x53fff"},
      {R"({"host_outputs": [{"name": "a", "slices": []}, {"name": "b", "slices": [
         {"tile": 0, "tile_address": 0, "file_offset": 0, "size": 4},
         {"tile": 0, "tile_address": "0x50000", "file_offset": @536870912, "size": 4}]}]})",
       "host_outputs[1].slices[1].file_offset", "at or beyond 0x20000000 (512 MiB)"},
      {R"({"host_inputs": [{"name": "b", "slices": [{"tile": 0, "tile_address": "0x50000",
          "file_offset": 0, "size": @0}]}]})",
       "host_inputs[0].slices[0].size", "has no bytes"},
      // A whole binding: its end puts the command page past 32 bits.
      {R"({"host_inputs": [@{"name": "b", "slices": [{"tile": 0, "tile_address": "0x50000",
          "file_offset": 4294967000, "size": 4}]}]})",
       "host_inputs[0]", "command page offset overflow: host input 'b' ends at host offset"},
      // The command read: no place in the file.
      {R"({"host_inputs": [{"name": "a", "slices": [{"tile": 0, "tile_address": "0x50000",
          "file_offset": 0, "size": 4}]}], "host_outputs": [{"name": "b", "slices": [
          {"tile": 0, "tile_address": "0x50000", "file_offset": 536870000, "size": 4}]}]})",
       "", "the command page lies at host offset 0x20000000"},
  };
  for (const RefusedGraph& c : cases) {
    SCOPED_TRACE(c.marked_text);
    const auto [text, place] = test::unmark(c.marked_text);
    const GraphFile file = read(text);
    const auto layout = vorelk_runtime::build_host_layout(file.graph);
    ASSERT_FALSE(layout.has_value());
    const Diagnostic refusal = layout_refusal(file, layout.error());
    EXPECT_EQ(refusal.file, "g.json");
    if (c.path.empty()) {
      EXPECT_EQ(refusal.position, std::nullopt);
      EXPECT_TRUE(refusal.message.starts_with(layout.error().message() + ": ")) << refusal;
    } else {
      EXPECT_EQ(refusal.position, place);
      EXPECT_TRUE(refusal.message.starts_with(c.path + ": " + layout.error().message() + ": "))
          << refusal;
    }
    EXPECT_NE(refusal.message.find(c.words), std::string::npos) << refusal;
  }
}

TEST(LayoutRefusal, FallsBackToTheSliceTheBindingOrTheFile) {
  const auto [text, slice_place] = test::unmark(
      R"({"host_outputs": [{"name": "b", "slices": [@{"tile": 0, "tile_address": 0,
          "file_offset": 0, "size": 4}]}]})");
  const GraphFile file = read(text);
  const TextPosition binding_place{1, 19};
  const auto failure = [](std::optional<std::size_t> binding, std::optional<std::size_t> slice,
                          RegionSliceField field) {
    return HostLayoutFailure{RuntimeError(std::string(NOT_ENCODABLE)),
                             HostDirection::ToHost,
                             binding,
                             "b",
                             slice,
                             field,
                             std::nullopt,
                             "why"};
  };
  const std::string words = std::string(NOT_ENCODABLE) + ": why";
  // A slice as a whole, at its brace.
  EXPECT_EQ(located_refusal(file, failure(0, 0, RegionSliceField::None)),
            (Diagnostic{"g.json", slice_place, "host_outputs[0].slices[0]: " + words}));
  // A slice the file does not have, at its binding; a binding it does not have, by path alone.
  EXPECT_EQ(located_refusal(file, failure(0, 5, RegionSliceField::Size)),
            (Diagnostic{"g.json", binding_place, "host_outputs[0]: " + words}));
  EXPECT_EQ(located_refusal(file, failure(3, 0, RegionSliceField::Size)),
            (Diagnostic{"g.json", std::nullopt, "host_outputs[3]: " + words}));
  // The graph as a whole, whose reason is the error itself: said once.
  HostLayoutFailure whole = failure(std::nullopt, std::nullopt, RegionSliceField::None);
  whole.direction = std::nullopt;
  whole.reason = std::string(NOT_ENCODABLE);
  EXPECT_EQ(located_refusal(file, whole),
            (Diagnostic{"g.json", std::nullopt, std::string(NOT_ENCODABLE)}));
}

}  // namespace
}  // namespace hostx
