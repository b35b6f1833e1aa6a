// Where the graph reader places what it refuses: a token at its first byte, whatever the parser
// read past it, and a syntax error at the character where the parser stopped; and, over random
// graphs written with random white space, every binding, slice and slice value where the writer
// put it, across the chunks in which a file is read.

#include "json/json_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "json/graph_json.hpp"
#include "marked_text.hpp"

namespace hostx {
namespace {

using test::unmark;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::InitialBuffer;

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
    const auto [text, place] = unmark(marked);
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
    const auto [text, place] = unmark(marked);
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

// Writes a graph as JSON with random white space between tokens, members in random order and
// integers as numbers or as decimal or hex strings, noting where it puts each binding, slice and
// slice value.
class GraphTextWriter {
 public:
  explicit GraphTextWriter(std::mt19937_64& rng) : rng_(rng) {}

  std::string text;
  GraphPositions positions;

  void graph(const ExecutableGraph& graph) {
    object({[&] {
              member("host_inputs", [&] { bindings(graph.host_inputs, &positions.host_inputs); });
            },
            [&] {
              member("host_outputs",
                     [&] { bindings(graph.host_outputs, &positions.host_outputs); });
            },
            [&] { member("outputs", [&] { bindings(graph.outputs, nullptr); }); },
            [&] {
              member("initial_buffers", [&] {
                list(graph.initial_buffers, [&](const InitialBuffer& buffer) {
                  object({[&] { member("tile", [&] { integer(buffer.tile); }); },
                          [&] { member("address", [&] { integer(buffer.address); }); },
                          [&] { member("words", [&] { words(buffer.words); }); }});
                });
              });
            }});
    space();
  }

 private:
  using Part = std::function<void()>;

  std::uint64_t pick(std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(0, high)(rng_);
  }

  void put(std::string_view bytes) {
    for (const char c : bytes) {
      text += c;
      if (c == '\n') {
        ++position_.line;
        position_.column = 1;
      } else {
        ++position_.column;
      }
    }
  }

  // White space, now and then long enough to carry the text over a read chunk.
  void space() {
    static constexpr std::string_view SPACES[] = {"", "", " ", "\n", "\t", "\r\n", "  \n    "};
    put(SPACES[pick(std::size(SPACES) - 1)]);
    if (pick(200) == 0) {
      put(std::string(pick(70'000), ' '));
    }
  }

  TextPosition token(std::string_view bytes) {
    space();
    const TextPosition at = position_;
    put(bytes);
    return at;
  }

  static std::string quoted(std::string_view value) {
    std::string result = "\"";
    for (const char c : value) {
      if (c == '"' || c == '\\') {
        result += '\\';
      }
      result += c;
    }
    return result + '"';
  }

  TextPosition integer(std::uint64_t value) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "\"0x%llx\"", static_cast<unsigned long long>(value));
    switch (pick(2)) {
      case 0:
        return token(std::to_string(value));
      case 1:
        return token(quoted(std::to_string(value)));
      default:
        return token(hex);
    }
  }

  TextPosition object(std::vector<Part> parts) {
    std::shuffle(parts.begin(), parts.end(), rng_);
    const TextPosition at = token("{");
    for (std::size_t index = 0; index < parts.size(); ++index) {
      if (index > 0) {
        token(",");
      }
      parts[index]();
    }
    token("}");
    return at;
  }

  template <class T, class Element>
  void list(const std::vector<T>& elements, Element element) {
    token("[");
    for (std::size_t index = 0; index < elements.size(); ++index) {
      if (index > 0) {
        token(",");
      }
      element(elements[index]);
    }
    token("]");
  }

  void member(std::string_view key, const Part& value) {
    token(quoted(key));
    token(":");
    value();
  }

  void words(const std::vector<std::uint32_t>& values) {
    list(values, [&](std::uint32_t value) { integer(value); });
  }

  void bindings(const std::vector<Binding>& bindings, std::vector<BindingPositions>* placed) {
    list(bindings, [&](const Binding& binding) {
      BindingPositions* binding_place = nullptr;
      if (placed != nullptr) {
        binding_place = &placed->emplace_back();
      }
      std::vector<Part> parts = {[&] { member("name", [&] { token(quoted(binding.name)); }); },
                                 [&] {
                                   member("slices", [&] {
                                     list(binding.slices, [&](const RegionSlice& slice) {
                                       write_slice(slice, binding_place);
                                     });
                                   });
                                 }};
      // Optional members left out are empty.
      if (!binding.dtype.empty() || pick(1) == 0) {
        parts.push_back([&] { member("dtype", [&] { token(quoted(binding.dtype)); }); });
      }
      if (!binding.shape.empty() || pick(1) == 0) {
        parts.push_back([&] { member("shape", [&] { words(binding.shape); }); });
      }
      const TextPosition at = object(std::move(parts));
      if (binding_place != nullptr) {
        binding_place->binding = at;
      }
    });
  }

  void write_slice(const RegionSlice& slice, BindingPositions* binding_place) {
    SlicePositions place;
    place.slice = object(
        {[&] { member("tile", [&] { place.values[0] = integer(slice.tile); }); },
         [&] { member("tile_address", [&] { place.values[1] = integer(slice.tile_address); }); },
         [&] { member("file_offset", [&] { place.values[2] = integer(slice.file_offset); }); },
         [&] { member("size", [&] { place.values[3] = integer(slice.size); }); }});
    if (binding_place != nullptr) {
      binding_place->slices.push_back(place);
    }
  }

  std::mt19937_64& rng_;
  TextPosition position_;
};

class RandomGraphs {
 public:
  explicit RandomGraphs(std::uint64_t seed) : rng(seed) {}

  std::uint64_t pick(std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(0, high)(rng);
  }
  std::uint64_t bits(unsigned width) { return width == 64 ? rng() : rng() & ((1ULL << width) - 1); }

  ExecutableGraph graph() {
    ExecutableGraph graph;
    graph.host_inputs = bindings();
    graph.host_outputs = bindings();
    graph.outputs = bindings();
    for (std::uint64_t index = pick(2); index > 0; --index) {
      graph.initial_buffers.push_back(
          {static_cast<std::uint16_t>(bits(16)), static_cast<std::uint32_t>(bits(32)), words()});
    }
    return graph;
  }

  std::mt19937_64 rng;

 private:
  std::vector<std::uint32_t> words() {
    std::vector<std::uint32_t> words(pick(3));
    for (std::uint32_t& word : words) {
      word = static_cast<std::uint32_t>(bits(32));
    }
    return words;
  }

  std::vector<Binding> bindings() {
    static constexpr std::string_view NAMES[] = {
        "", "tokens", "a \"quoted\" name", "back\\slash", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"};
    std::vector<Binding> bindings(pick(3));
    for (Binding& binding : bindings) {
      binding.name = NAMES[pick(std::size(NAMES) - 1)];
      binding.dtype = NAMES[pick(std::size(NAMES) - 1)];
      binding.shape = words();
      for (std::uint64_t index = pick(4); index > 0; --index) {
        binding.slices.push_back({static_cast<std::uint32_t>(bits(32)),
                                  static_cast<std::uint32_t>(bits(32)), bits(64), bits(64)});
      }
    }
    return bindings;
  }
};

TEST(JsonSource, RandomGraphsReadBackWithEveryValueWhereTheWriterPutIt) {
  RandomGraphs random(0x6a736f6e);
  const std::string path = ::testing::TempDir() + "/hostx-random-graph.json";
  for (int round = 0; round < 300; ++round) {
    const ExecutableGraph graph = random.graph();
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
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace hostx
