#include "json/graph_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "checks/host_layout_paging_check.hpp"

namespace hostx {
namespace {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::InitialBuffer;

const std::string EXAMPLES = VORELK_EXAMPLES_DIR;

TEST(GraphJson, PayloadExampleIsTheSelfChecksGraph) {
  const auto graph = read_graph_file(EXAMPLES + "/payload.json");
  ASSERT_TRUE(graph.has_value()) << graph.error();
  const ExecutableGraph fixture = vorelk_runtime::tests::payload_graph();
  EXPECT_EQ(graph->host_inputs, fixture.host_inputs);
  EXPECT_EQ(graph->host_outputs, fixture.host_outputs);
}

TEST(GraphJson, EveryMemberIsReadIntoTheGraph) {
  const auto graph = parse_graph_json(R"({
    "host_inputs": [{"name": "in", "dtype": "f16", "shape": [2, "0x10"],
                     "slices": [{"tile": "4294967295", "tile_address": "0xffffffff",
                                 "file_offset": "18446744073709551615", "size": 1e3}]}],
    "host_outputs": [{"name": "out", "slices": []}],
    "outputs": [{"name": "carried", "slices": [{"tile": 1, "tile_address": 2, "file_offset": 3,
                                                "size": 4}]}],
    "initial_buffers": [{"tile": 65535, "address": "0x50000", "words": [1, "0xffffffff"]}]
  })",
                                      "g.json");
  ASSERT_TRUE(graph.has_value()) << graph.error();
  ExecutableGraph expected;
  expected.host_inputs = {Binding{
      "in", "f16", {2, 16}, {RegionSlice{0xffffffff, 0xffffffff, 0xffffffffffffffff, 1000}}}};
  expected.host_outputs = {Binding{"out", "", {}, {}}};
  expected.outputs = {Binding{"carried", "", {}, {RegionSlice{1, 2, 3, 4}}}};
  expected.initial_buffers = {InitialBuffer{65535, 0x50000, {1, 0xffffffff}}};
  EXPECT_EQ(*graph, expected);
}

TEST(GraphJson, AbsentMembersAreEmpty) {
  const auto graph = parse_graph_json("{}", "g.json");
  ASSERT_TRUE(graph.has_value()) << graph.error();
  EXPECT_EQ(*graph, ExecutableGraph{});
}

struct BadGraph {
  std::string text;
  std::string message;
};

// Every value in the wrong place is named by its path, whatever its depth.
TEST(GraphJson, BadGraphsAreRefusedAtThePathOfTheFirstBadValue) {
  const std::string slice = R"({"tile": 0, "tile_address": 0, "file_offset": 0, "size": 4})";
  const BadGraph cases[] = {
      // Keys that no record has.
      {R"({"host_input": []})",
       "g.json: host_input: unknown key (known keys: host_inputs, host_outputs, outputs, "
       "initial_buffers)"},
      {R"({"schedule": {}})",
       "g.json: schedule: unknown key (known keys: host_inputs, host_outputs, outputs, "
       "initial_buffers)"},
      {R"({"host_inputs": [{"name": "x", "slice": []}]})",
       "g.json: host_inputs[0].slice: unknown key (known keys: name, dtype, shape, slices)"},
      {R"({"outputs": [{"name": "x", "slices": [)" + slice + R"(, {"tile": 0, "Size": 1}]}]})",
       "g.json: outputs[0].slices[1].Size: unknown key (known keys: tile, tile_address, "
       "file_offset, size)"},
      {R"({"initial_buffers": [{"tile": 0, "address": 0, "words": [], "size": 0}]})",
       "g.json: initial_buffers[0].size: unknown key (known keys: tile, address, words)"},
      // Missing keys.
      {R"({"host_inputs": [{"slices": []}]})", "g.json: host_inputs[0].name: missing required key"},
      {R"({"host_inputs": [{"name": "x"}]})",
       "g.json: host_inputs[0].slices: missing required key"},
      {R"({"host_outputs": [{"name": "x", "slices": [{"tile": 0, "tile_address": 0,
                                                       "file_offset": 0}]}]})",
       "g.json: host_outputs[0].slices[0].size: missing required key"},
      {R"({"initial_buffers": [{"tile": 0, "address": 0}]})",
       "g.json: initial_buffers[0].words: missing required key"},
      // Wrong types.
      {"[]", "g.json: expected an object, got an array"},
      {R"({"host_inputs": {}})", "g.json: host_inputs: expected an array, got an object"},
      {R"({"host_inputs": [[]]})", "g.json: host_inputs[0]: expected an object, got an array"},
      {R"({"host_inputs": [{"name": 7, "slices": []}]})",
       "g.json: host_inputs[0].name: expected a string, got a number"},
      {R"({"host_inputs": [{"name": "x", "dtype": null, "slices": []}]})",
       "g.json: host_inputs[0].dtype: expected a string, got null"},
      {R"({"host_inputs": [{"name": "x", "shape": [1, true], "slices": []}]})",
       "g.json: host_inputs[0].shape[1]: expected an integer (a number, or a decimal or 0x hex "
       "string), got a boolean"},
      {R"({"host_inputs": [{"name": "x", "slices": )" + slice + "}]}",
       "g.json: host_inputs[0].slices: expected an array, got an object"},
      // Numbers outside their record field's type: 32 bits for tiles, tile addresses, shapes and
      // words, 64 bits for file offsets and sizes, 16 bits for the tile of an initial buffer.
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": 4294967296, "tile_address": 0,
                                                      "file_offset": 0, "size": 4}]}]})",
       "g.json: host_inputs[0].slices[0].tile: 4294967296 is out of range (0 to 4294967295)"},
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": 0, "tile_address": "0x100000000",
                                                      "file_offset": 0, "size": 4}]}]})",
       "g.json: host_inputs[0].slices[0].tile_address: 0x100000000 is out of range (0 to "
       "4294967295)"},
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": 0, "tile_address": 0,
                             "file_offset": "18446744073709551616", "size": 4}]}]})",
       "g.json: host_inputs[0].slices[0].file_offset: 18446744073709551616 is out of range (0 to "
       "18446744073709551615)"},
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": 0, "tile_address": 0,
                                                      "file_offset": 0, "size": -4}]}]})",
       "g.json: host_inputs[0].slices[0].size: -4 is out of range (0 to 18446744073709551615)"},
      {R"({"host_inputs": [{"name": "x", "shape": ["0x100000000"], "slices": []}]})",
       "g.json: host_inputs[0].shape[0]: 0x100000000 is out of range (0 to 4294967295)"},
      {R"({"initial_buffers": [{"tile": 65536, "address": 0, "words": []}]})",
       "g.json: initial_buffers[0].tile: 65536 is out of range (0 to 65535)"},
      {R"({"initial_buffers": [{"tile": 0, "address": 0, "words": [0, 4294967296]}]})",
       "g.json: initial_buffers[0].words[1]: 4294967296 is out of range (0 to 4294967295)"},
  };
  for (const BadGraph& c : cases) {
    SCOPED_TRACE("graph: " + c.text);
    const auto graph = parse_graph_json(c.text, "g.json");
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error(), c.message);
  }
}

TEST(GraphJson, SyntaxErrorsAndFileErrorsComeThroughUnchanged) {
  EXPECT_EQ(parse_graph_json("{\"host_inputs\": [,]}", "g.json").error(),
            "g.json:1:18: syntax error while parsing value - unexpected ','; expected '[', '{', "
            "or a literal");
  const std::string missing = EXAMPLES + "/no-such-graph.json";
  EXPECT_EQ(read_graph_file(missing).error(), missing + ": cannot read: No such file or directory");
}

}  // namespace
}  // namespace hostx
