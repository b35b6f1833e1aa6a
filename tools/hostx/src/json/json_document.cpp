#include "json/json_document.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "json/json_path.hpp"

namespace hostx {
namespace {

using nlohmann::json;

// Longest parser message passed on whole; the parser quotes the token it stopped in, which may
// be as long as the input.
constexpr std::size_t PARSER_MESSAGE_LIMIT = 200;

std::string position_message(std::string_view source, std::string_view text,
                             std::size_t characters_read, std::string_view message) {
  // The parser stops at the character that it cannot take, and counts the characters read.
  const TextPosition position = position_of_character(text, characters_read);
  return std::string(source) + ':' + std::to_string(position.line) + ':' +
         std::to_string(position.column) + ": " + std::string(message);
}

// The parser's own words without its "[json.exception...] parse error at line L, column C: "
// prefix, since the position is given in front of them.
std::string parser_message(std::string_view what) {
  constexpr std::string_view COLUMN = ", column ";
  if (const auto column = what.find(COLUMN); column != std::string_view::npos) {
    if (const auto colon = what.find(": ", column); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  if (what.size() > PARSER_MESSAGE_LIMIT) {
    return std::string(what.substr(0, PARSER_MESSAGE_LIMIT)) + "...";
  }
  return std::string(what);
}

// The index of the bracket that first opens a level deeper than JSON_DEPTH_LIMIT, outside
// strings, or npos. Text that is not JSON is scanned all the same; the parser refuses it later.
std::size_t first_too_deep_bracket(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > JSON_DEPTH_LIMIT) {
        return index;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string_view::npos;
}

// Builds the document from the parser's events, refusing a key that its object already has,
// and keeps the parser's error.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::string_view source) : source_(source) {}

  bool null() { return place(json(nullptr)) != nullptr; }
  bool boolean(bool value) { return place(json(value)) != nullptr; }
  bool number_integer(json::number_integer_t value) { return place(json(value)) != nullptr; }
  bool number_unsigned(json::number_unsigned_t value) { return place(json(value)) != nullptr; }
  bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
    return place(json(value)) != nullptr;
  }
  bool string(json::string_t& value) { return place(json(std::move(value))) != nullptr; }
  bool binary(json::binary_t& value) { return place(json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t /*size*/) { return open(json::object()); }
  bool start_array(std::size_t /*size*/) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& key) {
    Frame& frame = frames_.back();
    if (frame.value->contains(key)) {
      error_ = located_message(source_, member_path(path_to(frames_.size()), key), "duplicate key");
      return false;
    }
    frame.key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t characters_read, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& exception) {
    parse_error_ = {characters_read, parser_message(exception.what())};
    return false;
  }

  json take_document() { return std::move(document_); }
  // The error that stopped the builder itself (a duplicate key), if any.
  const std::string& error() const { return error_; }
  // The parser's error: the characters read up to it, and its message.
  const std::pair<std::size_t, std::string>& parser_error() const { return parse_error_; }

 private:
  // An open array or object, and for an object the key of the member being read.
  struct Frame {
    json* value;
    std::string key;
  };

  // Puts a complete value or a new container where the parser is, and returns where it lies.
  // A container lies still while it is open: its parent takes no other member meanwhile.
  json* place(json value) {
    if (frames_.empty()) {
      document_ = std::move(value);
      return &document_;
    }
    Frame& parent = frames_.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    json& member = (*parent.value)[parent.key];
    member = std::move(value);
    return &member;
  }

  bool open(json container) {
    json* const value = place(std::move(container));
    frames_.push_back({value, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  // The path of the container of frame `depth` - 1, for depth >= 1.
  std::string path_to(std::size_t depth) const {
    std::string path;
    for (std::size_t index = 0; index + 1 < depth; ++index) {
      const Frame& frame = frames_[index];
      path = frame.value->is_array() ? element_path(path, frame.value->size() - 1)
                                     : member_path(path, frame.key);
    }
    return path;
  }

  std::string_view source_;
  json document_;
  std::vector<Frame> frames_;
  std::string error_;
  std::pair<std::size_t, std::string> parse_error_;
};

}  // namespace

TextPosition position_of_character(std::string_view text, std::size_t number) {
  TextPosition position{1, 0};
  for (std::size_t index = 0; index < number; ++index) {
    if (index > 0 && index - 1 < text.size() && text[index - 1] == '\n') {
      ++position.line;
      position.column = 1;
    } else {
      ++position.column;
    }
  }
  return position;
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  const auto fail = [&path](const char* reason) {
    return std::unexpected(path + ": cannot read: " + reason);
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
  if (!file) {
    return fail(std::strerror(errno));
  }
  std::string text;
  char buffer[1 << 16];
  while (true) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    if (count == 0) {
      if (std::ferror(file.get()) != 0) {
        return fail(std::strerror(errno));
      }
      return text;
    }
    if (count > INPUT_SIZE_LIMIT - text.size()) {
      return fail("larger than 256 MiB");
    }
    text.append(buffer, count);
  }
}

std::expected<nlohmann::json, std::string> parse_json_document(std::string_view text,
                                                               std::string_view source) {
  if (const std::size_t bracket = first_too_deep_bracket(text); bracket != std::string_view::npos) {
    return std::unexpected(
        position_message(source, text, bracket + 1,
                         "nesting deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels"));
  }
  DocumentBuilder builder(source);
  if (json::sax_parse(text, &builder)) {
    return builder.take_document();
  }
  if (!builder.error().empty()) {
    return std::unexpected(builder.error());
  }
  const auto& [characters_read, message] = builder.parser_error();
  return std::unexpected(position_message(source, text, characters_read, message));
}

}  // namespace hostx
