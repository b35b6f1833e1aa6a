/*
 * Builds the graph's records while the JSON parser reports its events, with no document in
 * between. The stack frames_ holds one frame for each open object or array: its shape, the record
 * being filled, and the member or element now being read. key() sets the member, next_shape()
 * derives from it what the coming value must be, and then open() pushes a frame or scalar() stores
 * the value. The positions of host bindings are filled in step with the records. A problem goes
 * through refuse(), whose false stops the parser.
 */
#include "json/graph_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>

#include "json/json_path.hpp"
#include "text/nearest_name.hpp"
#include "text/utf8_text.hpp"

namespace hostx {
namespace {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::InitialBuffer;

// The members of each object in the order of the tables below.
enum class GraphMember : std::uint8_t { HostInputs, HostOutputs, Outputs, InitialBuffers, Schema };
enum class BindingMember : std::uint8_t { Name, Dtype, Shape, Slices };
enum class BufferMember : std::uint8_t { Tile, Address, Words };
// A slice's members are in SliceValue order.

template <class Enum>
constexpr std::size_t index_of(Enum member) {
  return static_cast<std::size_t>(member);
}

// Longest parser message passed on whole; the parser quotes the token it stopped in, which may
// be as long as the input.
constexpr std::size_t PARSER_MESSAGE_LIMIT = 200;

// The parser's own words without its "[json.exception.parse_error.101] parse error at line L,
// column C: " prefix, since the position stands in front of them.
std::string parser_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  if (what.starts_with("parse error")) {
    if (const auto column = what.find(", column "); column != std::string_view::npos) {
      if (const auto colon = what.find(": ", column); colon != std::string_view::npos) {
        what.remove_prefix(colon + 2);
      }
    }
  }
  const std::string_view kept = utf8_prefix(what, PARSER_MESSAGE_LIMIT);
  return kept.size() < what.size() ? std::string(kept) + "..." : std::string(kept);
}

// Names one close key when nearest_name finds one, and otherwise lists the known keys in table
// order.
std::string unknown_key_message(std::string_view key, std::span<const std::string_view> known) {
  if (const auto nearest = nearest_name(key, known)) {
    return "unknown key; did you mean " + std::string(*nearest) + "?";
  }
  std::string list;
  for (const std::string_view name : known) {
    list += list.empty() ? "" : ", ";
    list += name;
  }
  return "unknown key (known keys: " + list + ")";
}

}  // namespace

// A member's index in its table is its identity: it is kept in Frame::member, selects the bit in
// members_met and is compared with the enums above, so a table and its enum must change together.
// The bits are cast to std::uint8_t, which leaves room for eight members in a table. The tables
// are static because the returned span points into them.
std::span<const GraphReader::Member> GraphReader::members_of(Shape object) {
  // "$schema" names the JSON Schema an editor checks the file against (docs/schema/); its
  // string is not part of the graph.
  static constexpr std::array<Member, 5> GRAPH = {{{"host_inputs", Shape::Bindings, false},
                                                   {"host_outputs", Shape::Bindings, false},
                                                   {"outputs", Shape::Bindings, false},
                                                   {"initial_buffers", Shape::Buffers, false},
                                                   {"$schema", Shape::Text, false, false}}};
  static constexpr std::array<Member, 4> BINDING = {{{"name", Shape::Text, true},
                                                     {"dtype", Shape::Text, false},
                                                     {"shape", Shape::Words, false},
                                                     {"slices", Shape::Slices, true}}};
  // The keys come from SLICE_VALUE_KEYS so that an index here equals its SliceValue, on which
  // store_integer relies for both the field and its position.
  static constexpr std::array<Member, SLICE_VALUE_COUNT> SLICE = {
      {{SLICE_VALUE_KEYS[0], Shape::U32, true},
       {SLICE_VALUE_KEYS[1], Shape::U32, true},
       {SLICE_VALUE_KEYS[2], Shape::U64, true},
       {SLICE_VALUE_KEYS[3], Shape::U64, true}}};
  static constexpr std::array<Member, 3> BUFFER = {
      {{"tile", Shape::U16, true}, {"address", Shape::U32, true}, {"words", Shape::Words, true}}};
  switch (object) {
    case Shape::Graph:
      return GRAPH;
    case Shape::Binding:
      return BINDING;
    case Shape::Slice:
      return SLICE;
    case Shape::Buffer:
      return BUFFER;
    // Arrays and scalars have no members.
    default:
      return {};
  }
}

GraphReader::Shape GraphReader::element_of(Shape array) {
  switch (array) {
    case Shape::Bindings:
      return Shape::Binding;
    case Shape::Slices:
      return Shape::Slice;
    case Shape::Buffers:
      return Shape::Buffer;
    // Words is the array shape left over, and its elements are 32-bit integers.
    default:
      return Shape::U32;
  }
}

// This test and is_array compare enumerators, so they rest on the order in which Shape declares
// them: object shapes up to Buffer, array shapes from Bindings to Words. A new shape has to go
// into the matching range.
bool GraphReader::is_object(Shape shape) {
  return shape <= Shape::Buffer;
}

bool GraphReader::is_array(Shape shape) {
  return shape >= Shape::Bindings && shape <= Shape::Words;
}

std::string_view GraphReader::shape_phrase(Shape shape) {
  if (is_object(shape)) {
    return "an object";
  }
  if (is_array(shape)) {
    return "an array";
  }
  return shape == Shape::Text ? "a string" : INTEGER_PHRASE;
}

bool GraphReader::number_integer(nlohmann::json::number_integer_t value) {
  // The parser gives this type to integers written with a minus sign: -0 is zero.
  if (value == 0) {
    return number_unsigned(0);
  }
  // A negative number is passed on as text alone, with no unsigned value.
  return scalar({JsonType::Number, {}, std::to_string(value)}, source_.number_start());
}

bool GraphReader::number_unsigned(nlohmann::json::number_unsigned_t value) {
  return scalar({JsonType::Number, value, {}}, source_.number_start());
}

// The text is used and the double dropped, because the double may be rounded. An integer beyond 64
// bits also arrives here: 18446744073709551616 keeps all its digits for the message.
bool GraphReader::number_float(nlohmann::json::number_float_t /*value*/,
                               const nlohmann::json::string_t& text) {
  return scalar({JsonType::Number, {}, text}, source_.number_start());
}

bool GraphReader::string(nlohmann::json::string_t& value) {
  return scalar({JsonType::String, {}, std::move(value)}, source_.token_start());
}

bool GraphReader::binary(nlohmann::json::binary_t& /*value*/) {
  // JSON text has no binary values; the parser never gives one.
  return refuse(source_.token_start(), path_to(frames_.size()), "unexpected binary value");
}

bool GraphReader::start_object(std::size_t /*size*/) {
  return open(JsonType::Object);
}

bool GraphReader::start_array(std::size_t /*size*/) {
  return open(JsonType::Array);
}

bool GraphReader::end_object() {
  const Frame& object = frames_.back();
  const auto members = members_of(object.shape);
  for (std::size_t index = 0; index < members.size(); ++index) {
    // With "tile", "tile_address" and "size" met, members_met is binary 1011, so index 2 (bit 100)
    // is missing and "file_offset" is reported at the slice's opening brace.
    if (members[index].required && (object.members_met & (1U << index)) == 0) {
      // The path stops before this object's own frame, whose member is still the last key read,
      // and the missing key is added instead.
      return refuse(object.start, member_path(path_to(frames_.size() - 1), members[index].key),
                    "missing required key");
    }
  }
  frames_.pop_back();
  return true;
}

bool GraphReader::end_array() {
  frames_.pop_back();
  return true;
}

bool GraphReader::key(nlohmann::json::string_t& key) {
  Frame& object = frames_.back();
  const auto members = members_of(object.shape);
  const auto found = std::find_if(members.begin(), members.end(),
                                  [&key](const Member& member) { return member.key == key; });
  if (found == members.end()) {
    std::vector<std::string_view> known;
    known.reserve(members.size());
    for (const Member& member : members) {
      // Unlisted members such as "$schema" are accepted but not offered in the message.
      if (member.listed) {
        known.push_back(member.key);
      }
    }
    return refuse(source_.token_start(), member_path(path_to(frames_.size() - 1), key),
                  unknown_key_message(key, known));
  }
  const auto index = static_cast<std::size_t>(found - members.begin());
  const auto bit = static_cast<std::uint8_t>(1U << index);
  // The bit is set when the key is met, before its value is read: "slices" has index 3 in a
  // binding, so its bit is 8, and a second "slices" finds it set.
  if ((object.members_met & bit) != 0) {
    return refuse(source_.token_start(), member_path(path_to(frames_.size() - 1), key),
                  "duplicate key");
  }
  object.members_met = static_cast<std::uint8_t>(object.members_met | bit);
  object.member = index;
  return true;
}

bool GraphReader::parse_error(std::size_t characters_read, const std::string& last_token,
                              const nlohmann::json::exception& error) {
  // A number too large for a double stops the parser; it is refused as any number is that
  // does not fit where it stands, at the number itself.
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&error) != nullptr) {
    // Going through scalar() also runs next_shape(), which counts an array element, so that the
    // path names this number and not the element before it.
    return scalar({JsonType::Number, {}, last_token}, source_.number_start());
  }
  // A syntax error belongs to a character and not to a value, so it gets no path.
  return refuse(source_.character_position(characters_read), {}, parser_message(error.what()));
}

bool GraphReader::scalar(JsonScalar value, TextPosition at) {
  // Call this once per value and before path_to(), since it advances the element count of an
  // enclosing array.
  const Shape shape = next_shape();
  if (shape == Shape::Text && value.type == JsonType::String) {
    store_text(std::move(value.text));
    return true;
  }
  // The value's type is not checked here: whatever stands in an integer field goes to json_integer
  // with the largest value allowed. A buffer's "tile" of 70000 exceeds its 65535, while a slice's
  // "tile" may hold it.
  if (shape == Shape::U16 || shape == Shape::U32 || shape == Shape::U64) {
    const std::uint64_t largest = shape == Shape::U16   ? std::numeric_limits<std::uint16_t>::max()
                                  : shape == Shape::U32 ? std::numeric_limits<std::uint32_t>::max()
                                                        : std::numeric_limits<std::uint64_t>::max();
    const auto integer = json_integer(value, largest);
    if (!integer) {
      return refuse(at, path_to(frames_.size()), integer.error());
    }
    store_integer(*integer, at);
    return true;
  }
  // Reached when a text field gets something other than a string, or when a scalar stands where an
  // object or array is due, the top level included.
  return refuse(at, path_to(frames_.size()),
                "expected " + std::string(shape_phrase(shape)) + ", got " +
                    std::string(json_type_phrase(value.type)));
}

bool GraphReader::open(JsonType type) {
  const TextPosition at = source_.token_start();
  const Shape shape = next_shape();
  // A scalar shape is neither object nor array, so an opening brace or bracket is refused there
  // too. This happens before the push, while path_to(frames_.size()) still leads to this value.
  if (type == JsonType::Object ? !is_object(shape) : !is_array(shape)) {
    return refuse(at, path_to(frames_.size()),
                  "expected " + std::string(shape_phrase(shape)) + ", got " +
                      std::string(json_type_phrase(type)));
  }
  frames_.push_back(frame_in_parent(shape, at));
  return true;
}

// Not a plain query: in an array it counts the value about to be read, so the current element's
// index is elements - 1. In an object it relies on key() having set the member. With no frame
// open, the value is the whole graph.
GraphReader::Shape GraphReader::next_shape() {
  if (frames_.empty()) {
    return Shape::Graph;
  }
  Frame& parent = frames_.back();
  if (is_array(parent.shape)) {
    ++parent.elements;
    return element_of(parent.shape);
  }
  return members_of(parent.shape)[parent.member].shape;
}

// The new frame's record is made in its parent's record: an element appended to the parent's
// list, or the list a member of the parent holds. Pointers into a list stay valid while the
// element is open, since its list takes no other element meanwhile.
GraphReader::Frame GraphReader::frame_in_parent(Shape shape, TextPosition at) {
  // The graph is the right record for the outermost object; the cases below replace it for the
  // others.
  Frame child{shape, &graph_, at};
  if (frames_.empty()) {
    return child;
  }
  const Frame& parent = frames_.back();
  switch (shape) {
    case Shape::Binding: {
      auto& bindings = *std::get<std::vector<Binding>*>(parent.record);
      child.record = &bindings.emplace_back();
      // Null under "outputs", whose bindings have no positions kept. Otherwise one entry is added
      // per record, so both lists share their indexes.
      if (parent.bindings_positions != nullptr) {
        child.binding_positions =
            &parent.bindings_positions->emplace_back(BindingPositions{at, {}});
      }
      break;
    }
    case Shape::Slice: {
      child.record = &std::get<std::vector<RegionSlice>*>(parent.record)->emplace_back();
      // A slice keeps the pointer to its binding's positions, and its own entry is the last in
      // that list while it is open.
      child.binding_positions = parent.binding_positions;
      if (child.binding_positions != nullptr) {
        child.binding_positions->slices.push_back(SlicePositions{at, {}});
      }
      break;
    }
    case Shape::Buffer:
      child.record = &std::get<std::vector<InitialBuffer>*>(parent.record)->emplace_back();
      break;
    case Shape::Bindings: {
      ExecutableGraph& graph = *std::get<ExecutableGraph*>(parent.record);
      if (parent.member == index_of(GraphMember::HostInputs)) {
        child.record = &graph.host_inputs;
        child.bindings_positions = &positions_.host_inputs;
      } else if (parent.member == index_of(GraphMember::HostOutputs)) {
        child.record = &graph.host_outputs;
        child.bindings_positions = &positions_.host_outputs;
      } else {
        child.record = &graph.outputs;
      }
      break;
    }
    case Shape::Buffers:
      child.record = &std::get<ExecutableGraph*>(parent.record)->initial_buffers;
      break;
    case Shape::Slices:
      child.record = &std::get<Binding*>(parent.record)->slices;
      child.binding_positions = parent.binding_positions;
      break;
    case Shape::Words:
      // Two members have this shape: a binding's "shape" and a buffer's "words".
      if (parent.shape == Shape::Binding) {
        child.record = &std::get<Binding*>(parent.record)->shape;
      } else {
        child.record = &std::get<InitialBuffer*>(parent.record)->words;
      }
      break;
    default:
      break;
  }
  return child;
}

void GraphReader::store_text(std::string&& text) {
  if (frames_.back().shape == Shape::Graph) {
    return;  // the "$schema" string
  }
  // A binding has just two text members, so one that is not the name is the dtype.
  Binding& binding = *std::get<Binding*>(frames_.back().record);
  (frames_.back().member == index_of(BindingMember::Name) ? binding.name : binding.dtype) =
      std::move(text);
}

// Only called with a value that json_integer has checked against the field's type.
void GraphReader::store_integer(std::uint64_t value, TextPosition at) {
  Frame& parent = frames_.back();
  switch (parent.shape) {
    case Shape::Slice: {
      RegionSlice& slice = *std::get<RegionSlice*>(parent.record);
      switch (static_cast<SliceValue>(parent.member)) {
        case SliceValue::Tile:
          slice.tile = static_cast<std::uint32_t>(value);
          break;
        case SliceValue::TileAddress:
          slice.tile_address = static_cast<std::uint32_t>(value);
          break;
        case SliceValue::FileOffset:
          slice.file_offset = value;
          break;
        case SliceValue::Size:
          slice.size = value;
          break;
      }
      if (parent.binding_positions != nullptr) {
        // open() has already added this slice's entry, so back() is the one that belongs to the
        // slice being read.
        parent.binding_positions->slices.back().values[parent.member] = at;
      }
      break;
    }
    case Shape::Buffer: {
      InitialBuffer& buffer = *std::get<InitialBuffer*>(parent.record);
      if (parent.member == index_of(BufferMember::Tile)) {
        buffer.tile = static_cast<std::uint16_t>(value);
      } else {
        buffer.address = static_cast<std::uint32_t>(value);
      }
      break;
    }
    default:
      // The integer is an element of a Words array, whose record is the vector that
      // frame_in_parent chose.
      std::get<std::vector<std::uint32_t>*>(parent.record)
          ->push_back(static_cast<std::uint32_t>(value));
      break;
  }
}

// The path of the value that frames_[0, depth) lead to: each frame adds the member or element
// being read in it.
std::string GraphReader::path_to(std::size_t depth) const {
  std::string path;
  for (std::size_t index = 0; index < depth; ++index) {
    const Frame& frame = frames_[index];
    // next_shape() has already counted the current element, hence the minus one. Five frames with
    // member "host_inputs", one element, member "slices", three elements and member "size" give
    // "host_inputs[0].slices[2].size".
    path = is_array(frame.shape) ? element_path(path, frame.elements - 1)
                                 : member_path(path, members_of(frame.shape)[frame.member].key);
  }
  return path;
}

// Handlers return this false to the parser, which then ends the parse, so problem_ keeps the
// problem that stopped it.
bool GraphReader::refuse(TextPosition at, std::string_view path, std::string_view message) {
  problem_ = ReadProblem{at, message_at_path(path, message)};
  return false;
}

}  // namespace hostx
