// Where the graph reader places what it refuses: a token at its first byte, whatever the parser
// read past it, and a syntax error at the character where the parser stopped; and, over random
// graphs written with random white space, every binding, slice and slice value where the writer
// put it, across the chunks in which a file is read.

#include "json/json_source.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "json/graph_json.hpp"
#include "marked_text.hpp"
#include "random_graph_text.hpp"
#include "scratch_folder.hpp"

namespace hostx {
namespace {

using test::GraphTextWriter;
using test::RandomGraphs;

TextPosition place_of_refusal(const std::string& text) {
  const auto graph = parse_located_graph(text, "g.json");
  EXPECT_FALSE(graph.has_value());
  if (graph.has_value() || !graph.error().position) {
    return {0, 0};
  }
  return *graph.error().position;
}

TEST(JsonSource, TokensArePlacedAtTheirFirstByteWhateverTheParserReadPastThem) {
  const std::string cases[] = {
      // A number is found to end by the byte after it, which may start a token of its own.
      R"({"host_inputs": [{"name": @7}]})",
      R"({"host_inputs": [{"name": @7, "slices": []}]})",
      "{\"host_inputs\": [{\"name\": @7\n",
      R"({"host_inputs": [{"name": @7)",
      R"({"host_inputs": [{"name": @-7x)",
      R"({"host_inputs": [{"name": @7")",
      R"({"host_inputs": [{"name": @7[)",
      R"({"outputs": [@1)",
      R"({"host_inputs": [{"name": @123456789012345678901234567890}]})",
      R"({"host_inputs": [{"name": @1e400}]})",
      R"({"host_inputs": [{"name": @-1.5e-3,)",
      // Literals, strings with escaped quotes and backslashes before, brackets, keys.
      R"({"host_inputs": [{"name": @true}]})",
      R"({"host_inputs": [{"name": "x", "dtype": @null}]})",
      R"({"host_inputs": [{"name": "a\"b", "dtype": "\\", "shape": @"x"}]})",
      R"({"host_inputs": [{"name": "\\\"", @"x\"y": 1}]})",
      R"({"host_inputs": [{"name": "x", "slices": [@[]]}]})",
      R"({"host_inputs": @{}})",
      "{\"host_inputs\": [{\"name\": \"x\",\r\n\t@\"slice\": []}]}",
      // Columns count bytes: a two-byte character takes two.
      "{\"host_inputs\": [{\"name\": \"\xC3\xA9\", \"dtype\": @1}]}",
  };
  for (const std::string& marked : cases) {
    SCOPED_TRACE(marked);
    const auto [text, place] = test::unmark(marked);
    EXPECT_EQ(place_of_refusal(text), place);
  }
}

// The parser's position counts the characters it has read, less one it has put back; at the end
// of the input it stands one past the last byte.
TEST(JsonSource, SyntaxErrorsArePlacedAtTheCharacterWhereTheParserStops) {
  const std::string cases[] = {
      "@",
      "{@",
      "{\n@",
      "\r\n\r\n{@]",
      R"({"outputs": [{"name": "x", "slices": []},@]})",
      "{\n  \"outputs\": tru@\n}",
      "{}\n\n   @x",
      "{\"outputs\": [{\"name\": \"unterminated@\n",
      R"({"outputs": [{"name": "x", "slices": [{"tile": 1e@]}]}]})",
      R"({"outputs": [{"name": "\u12@"}]})",
      R"({"outputs" @1})",
      // A token that cannot stand where it is: the parser has read all of it.
      R"({"outputs": [{"name": "x", "slices": []}] "outputs@": []})",
  };
  for (const std::string& marked : cases) {
    SCOPED_TRACE(marked);
    const auto [text, place] = test::unmark(marked);
    const auto graph = parse_located_graph(text, "g.json");
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error().position, place) << graph.error();
    // The parser's words follow, without its own prefix, on the one line.
    EXPECT_TRUE(graph.error().message.starts_with("syntax error")) << graph.error();
    EXPECT_EQ(graph.error().message.find('\n'), std::string::npos) << graph.error();
  }
}

TEST(JsonSource, InputPastTheLimitEndsThere) {
  for (const std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{4}}) {
    JsonSource source(std::string_view("abcd"), limit);
    std::string read;
    for (auto byte = source.begin(); byte != JsonSource::end(); ++byte) {
      read += *byte;
    }
    EXPECT_EQ(read, std::string("abcd").substr(0, limit));
    EXPECT_EQ(source.over_limit(), limit < 4);
  }
}

TEST(JsonSource, RandomGraphsReadBackWithEveryValueWhereTheWriterPutIt) {
  RandomGraphs random(0x6a736f6e);
  const test::ScratchFolder scratch;
  const std::string path = scratch.file("random-graph.json");
  for (int round = 0; round < 300; ++round) {
    const vorelk_runtime::ExecutableGraph graph = random.graph();
    GraphTextWriter writer(random.rng);
    writer.graph(graph);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + writer.text.substr(0, 300));
    // From memory, and from a file read in chunks.
    auto read = parse_located_graph(writer.text, "g.json");
    if (round % 10 == 0) {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(writer.text.data(), 1, writer.text.size(), file);
      std::fclose(file);
      read = read_located_graph_file(path);
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->graph, graph);
    for (const auto& [got, want] :
         {std::pair{&read->positions.host_inputs, &writer.positions.host_inputs},
          std::pair{&read->positions.host_outputs, &writer.positions.host_outputs}}) {
      ASSERT_EQ(got->size(), want->size());
      for (std::size_t binding = 0; binding < got->size(); ++binding) {
        EXPECT_EQ((*got)[binding].binding, (*want)[binding].binding);
        ASSERT_EQ((*got)[binding].slices.size(), (*want)[binding].slices.size());
        for (std::size_t slice = 0; slice < (*got)[binding].slices.size(); ++slice) {
          EXPECT_EQ((*got)[binding].slices[slice].slice, (*want)[binding].slices[slice].slice);
          EXPECT_EQ((*got)[binding].slices[slice].values, (*want)[binding].slices[slice].values);
        }
      }
    }
  }
}

}  // namespace
}  // namespace hostx
