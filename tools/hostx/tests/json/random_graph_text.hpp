/*
 * Draws graphs from a seeded generator and spells them as JSON whose layout varies too.
 * RandomGraphs makes the graph; GraphTextWriter::graph then walks it through nested callbacks that
 * end in token. The writer's bytes reach text through put, which moves the current position along
 * with them, so noted places match the text only while nothing else appends to it. The writer
 * borrows its generator, which must outlive it, and RandomGraphs leaves its own public, so one
 * seed can settle both graph and spelling.
 */
#pragma once

// Random graphs, and their JSON text written with random white space, members in random order
// and integers in every form the reader takes, with the place of every binding, slice and slice
// value noted as it is written.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/graph_positions.hpp"
#include "vorelk/runtime.hpp"

namespace hostx::test {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::InitialBuffer;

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

  // Both ends are included: pick(1) is a coin toss, and an index into an array needs its size less
  // one.
  std::uint64_t pick(std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(0, high)(rng_);
  }

  // Columns count bytes, not characters: a two-byte UTF-8 letter moves the column by two. In a CR
  // LF pair the first byte adds a column and the second starts the next line at column 1.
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

  // White space goes out before the position is read, so the place returned is the token's own
  // first byte, for a string its opening quote.
  TextPosition token(std::string_view bytes) {
    space();
    const TextPosition at = position_;
    put(bytes);
    return at;
  }

  // Escapes the quote and the backslash alone; other bytes go through as they are, so a value must
  // hold no control characters, which JSON forbids inside strings.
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

  // 255 comes out as 255, "255" or "0xff". The longest hex form takes 21 bytes with its quotes and
  // closing null, so the buffer holds it.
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
    // The parts are shuffled as callbacks, before a byte is written, so the places they note are
    // where their values really land.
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
        // The pointer stays good while this binding is written, since placed grows again only when
        // the next binding starts and takes a new pointer.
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
      // The callbacks add slices to binding_place while object runs; the binding's own place is
      // known only once it returns.
      const TextPosition at = object(std::move(parts));
      if (binding_place != nullptr) {
        binding_place->binding = at;
      }
    });
  }

  // The index in values is fixed by the field, whatever order the shuffle writes them in: tile 0,
  // tile_address 1, file_offset 2, size 3. The slice is added once its object is complete, so
  // entries keep the order of the binding's slices.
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
  // Width 64 has its own branch because shifting a 64-bit value by 64 is undefined. bits(16) masks
  // with 0xffff.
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
    // These cover the empty string, both characters that quoted escapes, and UTF-8 sequences of
    // two and four bytes. The t after \xA9 is no hex digit and so ends that escape.
    static constexpr std::string_view NAMES[] = {
        "", "tokens", "a \"quoted\" name", "back\\slash", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"};
    std::vector<Binding> bindings(pick(3));
    for (Binding& binding : bindings) {
      binding.name = NAMES[pick(std::size(NAMES) - 1)];
      binding.dtype = NAMES[pick(std::size(NAMES) - 1)];
      binding.shape = words();
      for (std::uint64_t index = pick(4); index > 0; --index) {
        // The fields are independent random bits, so slices may overlap or run past the 64-bit
        // range; nothing here makes the graph one that a layout would accept.
        binding.slices.push_back({static_cast<std::uint32_t>(bits(32)),
                                  static_cast<std::uint32_t>(bits(32)), bits(64), bits(64)});
      }
    }
    return bindings;
  }
};

}  // namespace hostx::test
