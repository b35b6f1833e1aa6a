// Every text the tool prints from a graph, in every command and format that may go to a
// terminal, keeps a binding's control characters from reaching it: whatever the name holds, no
// C0 control (but the newlines that end the tool's own lines), DEL or C1 control is printed as
// it is, and the output has as many lines as it has for a name of plain letters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/layout_refusal.hpp"
#include "host_map/host_map.hpp"
#include "json/graph_json.hpp"
#include "json/json_output.hpp"
#include "json/layout_json.hpp"
#include "json/run_json.hpp"
#include "listing/layout_text.hpp"
#include "listing/run_text.hpp"
#include "output/standard_streams.hpp"
#include "vorelk/device.hpp"

namespace hostx {
namespace {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;

// The control characters that a terminal may act on: C0, DEL and C1, as UTF-8.
std::vector<std::string> control_characters() {
  std::vector<std::string> controls;
  for (char32_t point = 0; point <= 0x9F; ++point) {
    if (point < 0x20) {
      controls.emplace_back(1, static_cast<char>(point));
    } else if (point == 0x7F) {
      controls.emplace_back("\x7F");
    } else if (point >= 0x80) {
      controls.push_back(std::string("\xC2") + static_cast<char>(point));
    }
  }
  return controls;
}

// Where `text` holds a control character other than a newline, or npos.
std::size_t raw_control_at(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F ||
        (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F)) {
      return at;
    }
  }
  return std::string::npos;
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A graph whose input and outputs are all named `name`: an input over the program area, so that
// the run reports damage that names it, and two outputs.
ExecutableGraph named_graph(const std::string& name) {
  ExecutableGraph graph;
  graph.host_inputs = {Binding{name, "u8", {}, {RegionSlice{0, 0x50000, 0, 4096}}}};
  graph.host_outputs = {Binding{name, "u8", {}, {RegionSlice{1, 0x53000, 0, 64}}},
                        Binding{name + name, "u8", {}, {RegionSlice{2, 0x53000, 0, 64}}}};
  return graph;
}

// Everything the tool prints of `name`'s graph: its layout as text and JSON, its map, the run's
// report as text and JSON, and the error line of a refused layout (an output on tile 2048).
std::vector<std::pair<std::string, std::string>> printed(const std::string& name) {
  const ExecutableGraph graph = named_graph(name);
  const auto layout = vorelk_runtime::build_host_layout(graph);
  EXPECT_TRUE(layout.has_value());
  if (!layout) {
    return {};
  }
  std::string layout_json;
  const auto sources = vorelk_runtime::layout_sources(graph, *layout);
  EXPECT_TRUE(sources.has_value());
  EXPECT_TRUE(write_layout_json(graph, *layout, *sources, [&](std::string_view piece) {
                layout_json += piece;
                return std::expected<void, std::string>{};
              }).has_value());

  auto memory = vorelk_runtime::HostMemory::for_layout(*layout);
  EXPECT_TRUE(memory.has_value());
  const std::vector<std::byte> file(4096, std::byte{0x5A});
  const std::vector<std::span<const std::byte>> files{file};
  EXPECT_TRUE(vorelk_runtime::stage_inputs(*layout, graph, files, 0, *memory).has_value());
  const auto report = vorelk_device::run_host_exchange(*layout, graph, *memory);
  EXPECT_TRUE(report.has_value());
  if (!report) {
    return {};
  }
  EXPECT_FALSE(report->damage.empty());

  const std::string refused_text =
      R"({"host_outputs": [{"name": )" + nlohmann::json(name).dump() +
      R"(, "slices": [{"tile": 2048, "tile_address": "0x53000", "file_offset": 0, "size": 64}]}]})";
  const auto refused = parse_located_graph(refused_text, name + ".json");
  EXPECT_TRUE(refused.has_value());
  std::string refusal;
  if (refused) {
    const auto error = vorelk_runtime::build_host_layout(refused->graph);
    EXPECT_FALSE(error.has_value());
    if (!error) {
      refusal = error_line(layout_refusal(*refused, error.error())) + "\n";
    }
  }
  return {{"layout text", layout_text(graph, *layout)},
          {"layout json", layout_json},
          {"map", render_host_map(graph, *layout)},
          {"run text", run_text(*report)},
          {"run json", json_output_text(run_to_json(*report))},
          {"refusal", refusal}};
}

TEST(TerminalText, NoControlCharacterOfANameReachesTheTerminal) {
  const auto plain = printed("axb");
  ASSERT_EQ(plain.size(), 6U);
  for (const std::string& control : control_characters()) {
    const std::string name = "a" + control + "b";
    SCOPED_TRACE("control U+" + std::to_string(static_cast<unsigned char>(control.back())));
    const auto outputs = printed(name);
    ASSERT_EQ(outputs.size(), plain.size());
    for (std::size_t index = 0; index < outputs.size(); ++index) {
      const auto& [what, text] = outputs[index];
      EXPECT_EQ(raw_control_at(text), std::string::npos) << what;
      EXPECT_EQ(lines(text), lines(plain[index].second)) << what;
    }
  }
}

}  // namespace
}  // namespace hostx
