#pragma once

// The reader of a graph file: the parser's events turned straight into the graph's records and
// the positions of its host bindings, with no document held in between, refusing at the first
// value that the graph cannot hold. The form it reads is described in graph_json.hpp.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/graph_positions.hpp"
#include "json/json_integer.hpp"
#include "json/json_source.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

// The first problem met: where it is, and the message with the path of the value.
struct ReadProblem {
  TextPosition position;
  std::string message;
};

class GraphReader {
 public:
  // Places values and keys by the positions `source` notes as the parser reads it.
  explicit GraphReader(const JsonSource& source) : source_(source) {}

  // The parser's events (nlohmann::json's SAX interface). Each returns false to stop the parser
  // at the first problem, which problem() then holds.
  bool null() { return scalar({JsonType::Null, {}, {}}, source_.token_start()); }
  bool boolean(bool /*value*/) {
    return scalar({JsonType::Boolean, {}, {}}, source_.token_start());
  }
  bool number_integer(nlohmann::json::number_integer_t value);
  bool number_unsigned(nlohmann::json::number_unsigned_t value);
  bool number_float(nlohmann::json::number_float_t value, const nlohmann::json::string_t& text);
  bool string(nlohmann::json::string_t& value);
  bool binary(nlohmann::json::binary_t& value);
  bool start_object(std::size_t size);
  bool end_object();
  bool start_array(std::size_t size);
  bool end_array();
  bool key(nlohmann::json::string_t& key);
  bool parse_error(std::size_t characters_read, const std::string& last_token,
                   const nlohmann::json::exception& error);

  [[nodiscard]] const std::optional<ReadProblem>& problem() const { return problem_; }
  [[nodiscard]] vorelk_runtime::ExecutableGraph take_graph() { return std::move(graph_); }
  [[nodiscard]] GraphPositions take_positions() { return std::move(positions_); }

 private:
  // What a value must be: an object or array of the graph, or a scalar field.
  enum class Shape : std::uint8_t {
    Graph,
    Binding,
    Slice,
    Buffer,
    Bindings,
    Slices,
    Buffers,
    Words,
    Text,
    U16,
    U32,
    U64,
  };
  struct Member {
    std::string_view key;
    Shape shape;
    bool required;
    bool listed = true;  // named among the known keys when an unknown key is refused
  };
  using Record =
      std::variant<vorelk_runtime::ExecutableGraph*, vorelk_package::Binding*,
                   vorelk_package::RegionSlice*, vorelk_runtime::InitialBuffer*,
                   std::vector<vorelk_package::Binding>*, std::vector<vorelk_package::RegionSlice>*,
                   std::vector<vorelk_runtime::InitialBuffer>*, std::vector<std::uint32_t>*>;
  // An object or array being read, and where its values go.
  struct Frame {
    Shape shape;
    Record record;
    TextPosition start;
    std::size_t member = 0;        // objects: the member whose value comes next
    std::uint8_t members_met = 0;  // objects: bit i set once member i has come
    std::size_t elements = 0;      // arrays: the elements met so far
    // A host_inputs or host_outputs array: the positions of its bindings.
    std::vector<BindingPositions>* bindings_positions = nullptr;
    // A host binding, its slices array and each of its slices: the binding's positions.
    BindingPositions* binding_positions = nullptr;
  };

  static std::span<const Member> members_of(Shape object);
  static Shape element_of(Shape array);
  static bool is_object(Shape shape);
  static bool is_array(Shape shape);
  static std::string_view shape_phrase(Shape shape);

  bool scalar(JsonScalar value, TextPosition at);
  bool open(JsonType type);
  Shape next_shape();
  Frame frame_in_parent(Shape shape, TextPosition at);
  void store_text(std::string&& text);
  void store_integer(std::uint64_t value, TextPosition at);
  std::string path_to(std::size_t depth) const;
  bool refuse(TextPosition at, std::string_view path, std::string_view message);

  const JsonSource& source_;
  vorelk_runtime::ExecutableGraph graph_;
  GraphPositions positions_;
  std::vector<Frame> frames_;
  std::optional<ReadProblem> problem_;
};

}  // namespace hostx
