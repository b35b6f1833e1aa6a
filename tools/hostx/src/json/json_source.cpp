/*
 * Hands a parser the bytes of a text one at a time, from a descriptor in chunks or from memory,
 * and tracks lines, columns and token starts on the way. at_end() refills the chunk and settles
 * the reasons to stop, so it must run before current() or advance(), which index the chunk without
 * a check. advance() records the byte's position before note_token() uses it as a token start.
 */
#include "json/json_source.hpp"

#include <unistd.h>

#include <cerrno>

namespace hostx {
namespace {

bool is_json_whitespace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool is_json_structural(char byte) {
  return byte == '{' || byte == '}' || byte == '[' || byte == ']' || byte == ',' || byte == ':';
}

}  // namespace

JsonSource::JsonSource(int descriptor, std::size_t limit)
    : descriptor_(descriptor), limit_(limit), buffer_(CHUNK_BYTES) {}

JsonSource::JsonSource(std::string_view text, std::size_t limit) : limit_(limit), chunk_(text) {}

TextPosition JsonSource::number_start() const {
  // At the end of the input the parser found no byte past the number.
  return last_byte_starts_token_ && !ended_ ? previous_token_start_ : token_start_;
}

// With 5 bytes handed out, a count of 6 gives the next position, 5 the last byte and 4 the one
// before it.
TextPosition JsonSource::character_position(std::size_t characters_read) const {
  if (characters_read > handed_out_) {
    return next_position_;
  }
  return characters_read + 1 == handed_out_ ? before_last_ : last_;
}

bool JsonSource::at_end() {
  if (next_ == chunk_.size() && !ended_) {
    if (descriptor_ < 0) {
      ended_ = true;
    } else {
      ssize_t count = -1;
      do {
        count = ::read(descriptor_, buffer_.data(), buffer_.size());
      } while (count < 0 && errno == EINTR);
      if (count <= 0) {
        read_error_ = count < 0 ? errno : 0;
        ended_ = true;
      } else {
        chunk_ = std::string_view(buffer_.data(), static_cast<std::size_t>(count));
        next_ = 0;
      }
    }
  }
  // The limit counts only when another byte is waiting, so an input of exactly `limit_` bytes is
  // accepted.
  if (next_ < chunk_.size() && handed_out_ == limit_) {
    over_limit_ = true;
    ended_ = true;
  }
  if (next_ < chunk_.size() && !in_string_ && chunk_[next_] == '\0') {
    nul_position_ = next_position_;
    ended_ = true;
  }
  // A stop at the limit or at a NUL leaves bytes in the chunk, so an empty chunk cannot be the
  // only test.
  return ended_ && (next_ == chunk_.size() || over_limit_ || nul_position_.has_value());
}

const char& JsonSource::current() {
  // The parser asks for a byte only after at_end() said there is one.
  return chunk_[next_];
}

void JsonSource::advance() {
  const char byte = chunk_[next_];
  ++next_;
  ++handed_out_;
  before_last_ = last_;
  last_ = next_position_;
  note_token(byte);
  if (byte == '\n') {
    ++next_position_.line;
    next_position_.column = 1;
  } else {
    ++next_position_.column;
  }
}

void JsonSource::note_token(char byte) {
  bool starts = false;
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (byte == '\\') {
      // In `"a\"b"` the backslash makes the next quote pass as text, and only the last one closes
      // the string.
      escaped_ = true;
    } else if (byte == '"') {
      in_string_ = false;
    }
  } else if (byte == '"') {
    in_string_ = true;
    in_word_ = false;
    starts = true;
  } else if (is_json_whitespace(byte)) {
    in_word_ = false;
  } else if (is_json_structural(byte)) {
    in_word_ = false;
    starts = true;
  } else if (!in_word_) {
    in_word_ = true;
    starts = true;
  }
  last_byte_starts_token_ = starts;
  if (starts) {
    previous_token_start_ = token_start_;
    token_start_ = last_;
  }
}

}  // namespace hostx
