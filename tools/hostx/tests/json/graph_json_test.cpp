#include "json/graph_json.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>

#include "checks/host_layout_paging_check.hpp"
#include "marked_text.hpp"
#include "text/utf8_text.hpp"

namespace hostx {
namespace {

using test::unmark;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::InitialBuffer;

// Comes from a macro that the build has to define. The tests append "/" and a file name, and one
// passes the bare directory as a path that cannot be read.
const std::string EXAMPLES = VORELK_EXAMPLES_DIR;

TEST(GraphJson, PayloadExampleIsTheSelfChecksGraph) {
  const auto graph = read_graph_file(EXAMPLES + "/payload.json");
  // The streamed error() is evaluated only when the assertion fails, which is the only time the
  // result holds an error.
  ASSERT_TRUE(graph.has_value()) << graph.error();
  const ExecutableGraph fixture = vorelk_runtime::tests::payload_graph();
  // Only the two host lists are compared with the fixture; other members of the graph are not
  // looked at here.
  EXPECT_EQ(graph->host_inputs, fixture.host_inputs);
  EXPECT_EQ(graph->host_outputs, fixture.host_outputs);
}

TEST(GraphJson, EveryMemberIsReadIntoTheGraph) {
  // Integers are given in all three accepted forms: plain numbers, decimal strings and 0x strings.
  // Several stand at the top of their field's range, so a reader with a narrower type would lose
  // bits: tile 4294967295 must come back as 0xffffffff and the file offset as 0xffffffffffffffff.
  const auto graph = parse_graph_json(R"({
    "host_inputs": [{"name": "in", "dtype": "f16", "shape": [2, "0x10"],
                     "slices": [{"tile": "4294967295", "tile_address": "0xffffffff",
                                 "file_offset": "18446744073709551615", "size": 1000}]}],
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
  // A binding needs only its name and slices. A dtype or shape left out reads as an empty string
  // or an empty list, and an empty slice list is accepted.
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

// One refused text with the whole message expected for it. The mark is not part of the JSON: it is
// removed before parsing, so columns are counted as if it had never been there.
struct BadGraph {
  std::string marked_text;  // '@' marks the place the message names
  std::string message;
};

// Every value in the wrong place is named by its path, whatever its depth, and placed at its
// first character: the value, the key, or for a missing key the object that lacks it.
TEST(GraphJson, BadGraphsAreRefusedAtThePathAndPlaceOfTheFirstBadValue) {
  const std::string slice = R"({"tile": 0, "tile_address": 0, "file_offset": 0, "size": 4})";
  const BadGraph cases[] = {
      // Keys that no record has: the nearest known key when one is close, else all of them.
      {R"({@"host_input": []})", "host_input: unknown key; did you mean host_inputs?"},
      {R"({@"schedule": {}})",
       "schedule: unknown key (known keys: host_inputs, host_outputs, outputs, initial_buffers)"},
      {R"({"host_inputs": [{"name": "x", @"slice": []}]})",
       "host_inputs[0].slice: unknown key; did you mean slices?"},
      {R"({"outputs": [{"name": "x", "slices": [)" + slice + R"(, {"tile": 0, @"Size": 1}]}]})",
       "outputs[0].slices[1].Size: unknown key; did you mean size?"},
      {R"({"host_outputs": [{"name": "x", "slices": [{"tile": 0,
          @"tile_adress": 0}]}]})",
       "host_outputs[0].slices[0].tile_adress: unknown key; did you mean tile_address?"},
      {R"({"initial_buffers": [{"tile": 0, "address": 0, "words": [], @"size": 0}]})",
       "initial_buffers[0].size: unknown key (known keys: tile, address, words)"},
      {R"({"host_inputs": [{"name": "x", @"a\nb": 1}]})",
       R"(host_inputs[0]["a\nb"]: unknown key (known keys: name, dtype, shape, slices))"},
      {R"({"host_inputs": [{"name": "x", @"": 1}]})",
       R"(host_inputs[0][""]: unknown key (known keys: name, dtype, shape, slices))"},
      // A key given twice, at the second.
      {R"({"host_inputs": [], @"host_inputs": []})", "host_inputs: duplicate key"},
      {R"({"host_inputs": [{"name": "x", "slices": [], @"name": "y"}]})",
       "host_inputs[0].name: duplicate key"},
      // Missing keys, at the object that lacks them.
      {R"({"host_inputs": [@{"slices": []}]})", "host_inputs[0].name: missing required key"},
      {R"({"host_inputs": [@{"name": "x"}]})", "host_inputs[0].slices: missing required key"},
      {"{\"host_outputs\": [{\"name\": \"x\", \"slices\": [\n  @{\"tile\": 0, \"tile_address\": 0, "
       "\"file_offset\": 0}]}]}",
       "host_outputs[0].slices[0].size: missing required key"},
      {R"({"initial_buffers": [@{"tile": 0, "address": 0}]})",
       "initial_buffers[0].words: missing required key"},
      // Wrong types.
      {"@[]", "expected an object, got an array"},
      {"@7", "expected an object, got a number"},
      {R"({"host_inputs": @{}})", "host_inputs: expected an array, got an object"},
      {R"({"host_inputs": [@[]]})", "host_inputs[0]: expected an object, got an array"},
      {R"({"host_inputs": [{"name": @7, "slices": []}]})",
       "host_inputs[0].name: expected a string, got a number"},
      {R"({"host_inputs": [{"name": "x", "dtype": @null, "slices": []}]})",
       "host_inputs[0].dtype: expected a string, got null"},
      {R"({"host_inputs": [{"name": "x", "shape": [1, @true], "slices": []}]})",
       "host_inputs[0].shape[1]: expected an integer (a number, or a decimal or 0x hex string), "
       "got a boolean"},
      {R"({"host_inputs": [{"name": "x", "shape": [1, @[2]], "slices": []}]})",
       "host_inputs[0].shape[1]: expected an integer (a number, or a decimal or 0x hex string), "
       "got an array"},
      {R"({"host_inputs": [{"name": "x", "slices": @)" + slice + "}]}",
       "host_inputs[0].slices: expected an array, got an object"},
      {R"({"host_inputs": [{"name": "x", "slices": []} , {"name": @7)",
       "host_inputs[1].name: expected a string, got a number"},
      // Numbers outside their record field's type: 32 bits for tiles, tile addresses, shapes and
      // words, 64 bits for file offsets and sizes, 16 bits for the tile of an initial buffer.
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": @4294967296, "tile_address": 0,
                                                      "file_offset": 0, "size": 4}]}]})",
       "host_inputs[0].slices[0].tile: 4294967296 is out of range (0 to 4294967295)"},
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": 0, "tile_address": @"0x100000000",
                                                      "file_offset": 0, "size": 4}]}]})",
       "host_inputs[0].slices[0].tile_address: 0x100000000 is out of range (0 to "
       "4294967295)"},
      {R"({"host_inputs": [{"name": "x", "slices": [{"tile": 0, "tile_address": 0,
                             "file_offset": @"18446744073709551616", "size": 4}]}]})",
       "host_inputs[0].slices[0].file_offset: 18446744073709551616 is out of range (0 to "
       "18446744073709551615)"},
      {R"({"host_inputs": [{"name": "x", "shape": [@"0x100000000"], "slices": []}]})",
       "host_inputs[0].shape[0]: 0x100000000 is out of range (0 to 4294967295)"},
      {R"({"initial_buffers": [{"tile": @65536, "address": 0, "words": []}]})",
       "initial_buffers[0].tile: 65536 is out of range (0 to 65535)"},
      {R"({"initial_buffers": [{"tile": 0, "address": 0, "words": [0,@4294967296]}]})",
       "initial_buffers[0].words[1]: 4294967296 is out of range (0 to 4294967295)"},
  };
  for (const BadGraph& c : cases) {
    SCOPED_TRACE("graph: " + c.marked_text);
    const auto [text, place] = unmark(c.marked_text);
    const auto graph = parse_graph_json(text, "g.json");
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error(), (Diagnostic{"g.json", place, c.message}));
  }
}

// An editor's "$schema" key is taken at the top level, once, as a string, and changes nothing
// of the graph; anywhere else it is a key no record has.
TEST(GraphJson, SchemaKeyIsTakenAtTheTopLevelAlone) {
  const auto graph = parse_graph_json(
      R"({"host_outputs": [{"name": "o", "slices": []}], "$schema": "docs/schema/graph.schema.json"})",
      "g.json");
  ASSERT_TRUE(graph.has_value()) << graph.error();
  ExecutableGraph expected;
  expected.host_outputs = {Binding{"o", "", {}, {}}};
  EXPECT_EQ(*graph, expected);

  const BadGraph cases[] = {
      {R"({"$schema": @7})", R"(["$schema"]: expected a string, got a number)"},
      {R"({"$schema": "a", @"$schema": "b"})", R"(["$schema"]: duplicate key)"},
      {R"({"host_inputs": [{"name": "x", "slices": [], @"$schema": "a"}]})",
       R"(host_inputs[0]["$schema"]: unknown key (known keys: name, dtype, shape, slices))"},
      {R"({@"$schemas": "a"})",
       R"(["$schemas"]: unknown key (known keys: host_inputs, host_outputs, outputs, )"
       "initial_buffers)"},
  };
  for (const BadGraph& c : cases) {
    SCOPED_TRACE("graph: " + c.marked_text);
    const auto [text, place] = unmark(c.marked_text);
    const auto read = parse_graph_json(text, "g.json");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), (Diagnostic{"g.json", place, c.message}));
  }
}

// The parser takes a NUL byte for the end of its text: a file that goes on past one must be
// refused at the NUL, not read as the document before it, unless a value before it was refused.
TEST(GraphJson, NulBytesAreRefusedWhereTheyStand) {
  using namespace std::string_literals;
  const BadGraph cases[] = {
      {"{\"host_inputs\": []}@\0junk"s, "a NUL byte is not JSON text"},
      {"{\"host_inputs\": []}\n\n  @\0"s, "a NUL byte is not JSON text"},
      {"@\0{}"s, "a NUL byte is not JSON text"},
      {"{\"host_inputs\":\n  @\0[]}"s, "a NUL byte is not JSON text"},
      {"{\"host_inputs\": [tru@\0e]}"s, "a NUL byte is not JSON text"},
      {"{\"host_outputs\": [{\"name\": \"x\", \"slices\": [{\"tile\": 12@\0}]}]}"s,
       "a NUL byte is not JSON text"},
      // A value refused before the NUL is the first problem.
      {"{\"host_inputs\": @5\0}"s, "host_inputs: expected an array, got a number"},
      // Inside a string the parser sees the NUL and refuses it as a control character.
      {"{\"host_inputs\": [{\"name\": \"a@\0b\", \"slices\": []}]}"s,
       "syntax error while parsing value - invalid string: control character U+0000 (NUL) must "
       "be escaped to \\u0000; last read: '\"a<U+0000>'"},
  };
  for (const BadGraph& c : cases) {
    SCOPED_TRACE("graph: " + one_line_text(c.marked_text));
    const auto [text, place] = unmark(c.marked_text);
    const auto graph = parse_graph_json(text, "g.json");
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error(), (Diagnostic{"g.json", place, c.message}));
  }
}

// The parser quotes what it read of the token it stopped in, which may be as long as the file:
// its message is cut, and says so.
TEST(GraphJson, LongParserMessagesAreCut) {
  const std::string read =
      "syntax error while parsing value - invalid string: control character "
      "U+0001 (SOH) must be escaped to \\u0001; last read: '\"";
  const std::string marked =
      R"({"host_inputs": [{"name": ")" + std::string(300, 'a') + "@\x01\", \"slices\": []}]}";
  const auto [text, place] = unmark(marked);
  const auto graph = parse_graph_json(text, "g.json");
  ASSERT_FALSE(graph.has_value());
  EXPECT_EQ(graph.error(),
            (Diagnostic{"g.json", place, read + std::string(200 - read.size(), 'a') + "..."}));
}

// What a number token is, whatever the value a double would round it to.
TEST(GraphJson, NumberTokensAreJudgedByTheirText) {
  // One number token as it would stand in a file, quotes included when it is a string, with what
  // reading it must give.
  struct Case {
    std::string token;
    // The alternative held decides which branch of the loop runs: a number means that the graph
    // must parse, a string that it must be refused.
    std::variant<std::uint64_t, std::string> outcome;  // the value, or the message
  };
  // Several rows are tokens that a double cannot tell from an integer or cannot hold.
  // 4095.99999999999999 rounds to 4096 as a double, yet must be refused with its digits as
  // written. The row of 400 nines shows that a long token is cut in the message to its first 60
  // characters, quoted and followed by dots.
  const Case cases[] = {
      {"0", std::uint64_t{0}},
      {"-0", std::uint64_t{0}},
      {"4096", std::uint64_t{4096}},
      {"18446744073709551615", std::uint64_t{18446744073709551615U}},
      {"\"0x1000\"", std::uint64_t{4096}},
      // A fraction or an exponent makes a token no integer, whole or not.
      {"4096.0", std::string("4096.0 is not an integer")},
      {"4095.99999999999999", std::string("4095.99999999999999 is not an integer")},
      {"4096.0000000000001", std::string("4096.0000000000001 is not an integer")},
      {"4095.5", std::string("4095.5 is not an integer")},
      {"1e3", std::string("1e3 is not an integer")},
      {"1E+3", std::string("1E+3 is not an integer")},
      {"0.0", std::string("0.0 is not an integer")},
      {"-0.5", std::string("-0.5 is not an integer")},
      // Past the double's range the parser stops; the token is judged the same way.
      {"1e400", std::string("1e400 is not an integer")},
      {"-1e400", std::string("-1e400 is not an integer")},
      // Integers out of range are shown as written.
      {"-4", std::string("-4 is out of range (0 to 18446744073709551615)")},
      {"18446744073709551616",
       std::string("18446744073709551616 is out of range (0 to 18446744073709551615)")},
      {"-9223372036854775809",
       std::string("-9223372036854775809 is out of range (0 to 18446744073709551615)")},
      {std::string(400, '9'), std::string("\"" + std::string(60, '9') +
                                          "\"... is out of range (0 to 18446744073709551615)")},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that the token of 400 digits does not flood the trace.
    SCOPED_TRACE("token " + c.token.substr(0, 40));
    // The token becomes the size of a slice, a 64-bit field, which is why the range in the
    // messages ends at 18446744073709551615. The other members are valid, so the token alone
    // decides the outcome.
    const std::string marked = R"({"host_outputs": [{"name": "x", "slices": [{"tile": 0,
        "tile_address": 0, "file_offset": 0, "size": @)" +
                               c.token + "}]}]}";
    const auto [text, place] = unmark(marked);
    const auto graph = parse_graph_json(text, "g.json");
    if (const auto* value = std::get_if<std::uint64_t>(&c.outcome)) {
      ASSERT_TRUE(graph.has_value()) << graph.error();
      // The at() calls throw if the binding or its slice is not there, which fails the test
      // instead of reading past the end.
      EXPECT_EQ(graph->host_outputs.at(0).slices.at(0).size, *value);
    } else {
      ASSERT_FALSE(graph.has_value());
      // The table holds only the words about the token; the path of the field is put in front
      // here.
      EXPECT_EQ(graph.error(), (Diagnostic{"g.json", place,
                                           "host_outputs[0].slices[0].size: " +
                                               std::get<std::string>(c.outcome)}));
    }
  }
}

TEST(GraphJson, FilesThatCannotBeReadAreNamedWithTheReasonAndNoPlace) {
  // The words after "cannot read: " are the system's own for the error, here a path that does not
  // exist and below one that is a directory. The position is empty, as there is no text to point
  // into.
  const std::string missing = EXAMPLES + "/no-such-graph.json";
  EXPECT_EQ(read_graph_file(missing).error(),
            (Diagnostic{missing, {}, "cannot read: No such file or directory"}));
  EXPECT_EQ(read_graph_file(EXAMPLES).error(),
            (Diagnostic{EXAMPLES, {}, "cannot read: Is a directory"}));
}

// "-" reads standard input, named <stdin> in messages.
TEST(GraphJson, DashReadsStandardInput) {
  // Puts the text in a temporary file, makes that file descriptor 0 while the graph is read, then
  // puts the old standard input back. The descriptor is swapped for the whole process, so nothing
  // else may read standard input meanwhile.
  const auto read_through_standard_input = [](const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    // Writes out what the stream has buffered and moves the offset to the start. The duplicated
    // descriptor shares that offset, so without this the reader would begin at the end of the
    // text.
    std::rewind(file);
    // Keeps the original open under another number. It is needed to restore standard input for the
    // second call below and for later tests.
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(::fileno(file), STDIN_FILENO);
    // Held in a variable, not returned at once, so that the descriptors are restored whether or
    // not the graph was refused.
    auto graph = read_located_graph_file("-");
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    // Closing the temporary file also deletes it.
    std::fclose(file);
    return graph;
  };
  const auto read = read_through_standard_input(R"({"outputs": [{"name": "x", "slices": []}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->name, "<stdin>");
  EXPECT_EQ(read->graph.outputs.at(0).name, "x");
  EXPECT_EQ(read_through_standard_input("{\n  \"host_input\": []}").error(),
            (Diagnostic{"<stdin>", TextPosition{2, 3},
                        "host_input: unknown key; did you mean host_inputs?"}));
}

}  // namespace
}  // namespace hostx
