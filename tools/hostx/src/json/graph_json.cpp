#include "json/graph_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "json/json_document.hpp"
#include "json/json_integer.hpp"
#include "json/json_path.hpp"

namespace hostx {
namespace {

using nlohmann::json;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::InitialBuffer;

template <class T>
using Result = std::expected<T, std::string>;

// The keys each object may have.
using KeySet = std::span<const std::string_view>;
constexpr std::array<std::string_view, 4> GRAPH_KEYS = {"host_inputs", "host_outputs", "outputs",
                                                        "initial_buffers"};
constexpr std::array<std::string_view, 4> BINDING_KEYS = {"name", "dtype", "shape", "slices"};
constexpr std::array<std::string_view, 4> SLICE_KEYS = {"tile", "tile_address", "file_offset",
                                                        "size"};
constexpr std::array<std::string_view, 3> BUFFER_KEYS = {"tile", "address", "words"};

std::string key_list(KeySet keys) {
  std::string list;
  for (const std::string_view key : keys) {
    list += list.empty() ? "" : ", ";
    list += key;
  }
  return list;
}

// Reads the records of one document; every failure names the document and the value's path.
class GraphReader {
 public:
  explicit GraphReader(std::string_view source) : source_(source) {}

  Result<ExecutableGraph> graph(const json& document) const {
    if (auto checked = object_with_keys(document, "", GRAPH_KEYS); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    ExecutableGraph graph;
    for (auto [key, bindings] :
         {std::pair{"host_inputs", &graph.host_inputs},
          std::pair{"host_outputs", &graph.host_outputs}, std::pair{"outputs", &graph.outputs}}) {
      if (auto read = optional_array(document, "", key, &GraphReader::binding); read) {
        *bindings = std::move(*read);
      } else {
        return std::unexpected(std::move(read.error()));
      }
    }
    if (auto read = optional_array(document, "", "initial_buffers", &GraphReader::buffer); read) {
      graph.initial_buffers = std::move(*read);
    } else {
      return std::unexpected(std::move(read.error()));
    }
    return graph;
  }

 private:
  std::unexpected<std::string> fail(std::string_view path, std::string_view message) const {
    return std::unexpected(located_message(source_, path, message));
  }

  // `value` is an object whose keys are all among `keys`.
  Result<void> object_with_keys(const json& value, std::string_view path, KeySet keys) const {
    if (!value.is_object()) {
      return fail(path, "expected an object, got " + json_type_phrase(value));
    }
    for (const auto& [key, member] : value.items()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        return fail(member_path(path, key), "unknown key (known keys: " + key_list(keys) + ")");
      }
    }
    return {};
  }

  Result<const json*> required(const json& object, std::string_view path,
                               std::string_view key) const {
    const auto member = object.find(key);
    if (member == object.end()) {
      return fail(member_path(path, key), "missing required key");
    }
    return &*member;
  }

  // The array at `key` of `object`, each element read by `element`; empty when absent.
  template <class T>
  Result<std::vector<T>> optional_array(
      const json& object, std::string_view path, std::string_view key,
      Result<T> (GraphReader::*element)(const json&, std::string_view) const) const {
    const auto member = object.find(key);
    if (member == object.end()) {
      return std::vector<T>{};
    }
    return array(*member, member_path(path, key), element);
  }

  template <class T>
  Result<std::vector<T>> array(const json& value, const std::string& path,
                               Result<T> (GraphReader::*element)(const json&, std::string_view)
                                   const) const {
    if (!value.is_array()) {
      return fail(path, "expected an array, got " + json_type_phrase(value));
    }
    std::vector<T> elements;
    elements.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
      auto read = (this->*element)(value[index], element_path(path, index));
      if (!read) {
        return std::unexpected(std::move(read.error()));
      }
      elements.push_back(std::move(*read));
    }
    return elements;
  }

  template <class T>
  Result<T> integer(const json& value, std::string_view path) const {
    auto read = json_integer_as<T>(value);
    if (!read) {
      return fail(path, read.error());
    }
    return *read;
  }

  template <class T>
  Result<T> required_integer(const json& object, std::string_view path,
                             std::string_view key) const {
    const auto member = required(object, path, key);
    if (!member) {
      return std::unexpected(member.error());
    }
    return integer<T>(**member, member_path(path, key));
  }

  Result<std::uint32_t> word(const json& value, std::string_view path) const {
    return integer<std::uint32_t>(value, path);
  }

  Result<std::string> string(const json& value, std::string_view path) const {
    if (!value.is_string()) {
      return fail(path, "expected a string, got " + json_type_phrase(value));
    }
    return value.get<std::string>();
  }

  Result<RegionSlice> slice(const json& value, std::string_view path) const {
    if (auto checked = object_with_keys(value, path, SLICE_KEYS); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    RegionSlice slice;
    const auto tile = required_integer<std::uint32_t>(value, path, "tile");
    if (!tile) {
      return std::unexpected(tile.error());
    }
    const auto tile_address = required_integer<std::uint32_t>(value, path, "tile_address");
    if (!tile_address) {
      return std::unexpected(tile_address.error());
    }
    const auto file_offset = required_integer<std::uint64_t>(value, path, "file_offset");
    if (!file_offset) {
      return std::unexpected(file_offset.error());
    }
    const auto size = required_integer<std::uint64_t>(value, path, "size");
    if (!size) {
      return std::unexpected(size.error());
    }
    return RegionSlice{*tile, *tile_address, *file_offset, *size};
  }

  Result<Binding> binding(const json& value, std::string_view path) const {
    if (auto checked = object_with_keys(value, path, BINDING_KEYS); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    Binding binding;
    const auto name = required(value, path, "name");
    if (!name) {
      return std::unexpected(name.error());
    }
    if (auto read = string(**name, member_path(path, "name")); read) {
      binding.name = std::move(*read);
    } else {
      return std::unexpected(std::move(read.error()));
    }
    if (const auto dtype = value.find("dtype"); dtype != value.end()) {
      if (auto read = string(*dtype, member_path(path, "dtype")); read) {
        binding.dtype = std::move(*read);
      } else {
        return std::unexpected(std::move(read.error()));
      }
    }
    if (auto read = optional_array(value, path, "shape", &GraphReader::word); read) {
      binding.shape = std::move(*read);
    } else {
      return std::unexpected(std::move(read.error()));
    }
    const auto slices = required(value, path, "slices");
    if (!slices) {
      return std::unexpected(slices.error());
    }
    if (auto read = array(**slices, member_path(path, "slices"), &GraphReader::slice); read) {
      binding.slices = std::move(*read);
    } else {
      return std::unexpected(std::move(read.error()));
    }
    return binding;
  }

  Result<InitialBuffer> buffer(const json& value, std::string_view path) const {
    if (auto checked = object_with_keys(value, path, BUFFER_KEYS); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    InitialBuffer buffer;
    const auto tile = required_integer<std::uint16_t>(value, path, "tile");
    if (!tile) {
      return std::unexpected(tile.error());
    }
    const auto address = required_integer<std::uint32_t>(value, path, "address");
    if (!address) {
      return std::unexpected(address.error());
    }
    const auto words = required(value, path, "words");
    if (!words) {
      return std::unexpected(words.error());
    }
    auto read = array(**words, member_path(path, "words"), &GraphReader::word);
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
    return InitialBuffer{*tile, *address, std::move(*read)};
  }

  std::string_view source_;
};

}  // namespace

std::expected<ExecutableGraph, std::string> graph_from_json(const json& document,
                                                            std::string_view source) {
  return GraphReader(source).graph(document);
}

std::expected<ExecutableGraph, std::string> parse_graph_json(std::string_view text,
                                                             std::string_view source) {
  const auto document = parse_json_document(text, source);
  if (!document) {
    return std::unexpected(document.error());
  }
  return graph_from_json(*document, source);
}

std::expected<ExecutableGraph, std::string> read_graph_file(const std::string& path) {
  const auto text = read_text_file(path);
  if (!text) {
    return std::unexpected(text.error());
  }
  return parse_graph_json(*text, path);
}

}  // namespace hostx
