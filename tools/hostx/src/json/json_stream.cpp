/*
 * Builds indented JSON in a buffer and hands it to the sink whenever a value or a closing bracket
 * brings it to 64 KiB. `empty_` holds one flag per open container, from which begin_value() and
 * close() derive commas, line breaks and indentation. Begin and end calls must pair up, a value in
 * an object must follow key(), and finish() comes last.
 */
#include "json/json_stream.hpp"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_output.hpp"

namespace hostx {
namespace {

// Text is handed to the sink in pieces of about this size.
constexpr std::size_t PIECE_BYTES = 64 * 1024;
constexpr std::size_t INDENT = 2;

}  // namespace

std::string json_string_token(std::string_view text) {
  return escape_terminal_controls(
      nlohmann::ordered_json(std::string(text))
          .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

JsonStream::JsonStream(TextSink sink) : sink_(std::move(sink)) {
  pending_.reserve(PIECE_BYTES + PIECE_BYTES / 4);
}

void JsonStream::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With no container open this is the document's own value, which takes no separator or
  // indentation.
  if (empty_.empty()) {
    return;
  }
  pending_ += empty_.back() ? "\n" : ",\n";
  empty_.back() = false;
  pending_.append(INDENT * empty_.size(), ' ');
}

void JsonStream::open(char bracket) {
  begin_value();
  pending_ += bracket;
  empty_.push_back(true);
}

void JsonStream::close(char bracket) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  // An empty container closes on its own line, as `[]`. Otherwise the bracket is indented by the
  // depth left after the pop, in line with where its container began.
  if (!was_empty) {
    pending_ += '\n';
    pending_.append(INDENT * empty_.size(), ' ');
  }
  pending_ += bracket;
  flush_if_full();
}

void JsonStream::flush_if_full() {
  if (pending_.size() < PIECE_BYTES) {
    return;
  }
  if (failure_.empty()) {
    if (auto handed = sink_(pending_); !handed) {
      failure_ = std::move(handed).error();
    }
  }
  // The text is dropped even after a failure, so a writer that carries on does not make the buffer
  // grow.
  pending_.clear();
}

JsonStream& JsonStream::begin_object() {
  open('{');
  return *this;
}
JsonStream& JsonStream::end_object() {
  close('}');
  return *this;
}
JsonStream& JsonStream::begin_array() {
  open('[');
  return *this;
}
JsonStream& JsonStream::end_array() {
  close(']');
  return *this;
}

JsonStream& JsonStream::key(std::string_view name) {
  // Keys are the tool's own field names, which need no escaping.
  begin_value();
  pending_ += '"';
  pending_ += name;
  pending_ += "\": ";
  after_key_ = true;
  return *this;
}

JsonStream& JsonStream::number(std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  return token(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}
JsonStream& JsonStream::string(std::string_view text) {
  return token(json_string_token(text));
}
JsonStream& JsonStream::null() {
  return token("null");
}
JsonStream& JsonStream::token(std::string_view json) {
  begin_value();
  pending_ += json;
  flush_if_full();
  return *this;
}

std::expected<void, std::string> JsonStream::finish() {
  pending_ += '\n';
  if (failure_.empty()) {
    if (auto handed = sink_(pending_); !handed) {
      failure_ = std::move(handed).error();
    }
  }
  pending_.clear();
  if (!failure_.empty()) {
    return std::unexpected(failure_);
  }
  return {};
}

}  // namespace hostx
