#pragma once

// The bytes of a JSON text as the parser reads them, from a file descriptor in chunks or from
// memory, with the line and column of what it read: where each token starts, so that a value or
// a key can be named by its place, and where the parser stopped.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "text/diagnostic.hpp"

namespace hostx {

class JsonSource {
 public:
  // Reads `descriptor` (left open) to its end, refusing more than `limit` bytes.
  JsonSource(int descriptor, std::size_t limit);
  // Reads `text`, refusing more than `limit` bytes of it.
  JsonSource(std::string_view text, std::size_t limit);

  // The single-pass iterator the parser reads the bytes through; every byte is read once, in
  // order, and positions are noted as it goes.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(JsonSource* source) : source_(source) {}

    reference operator*() const { return source_->current(); }
    Iterator& operator++() {
      source_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      source_->advance();
      return before;
    }
    friend bool operator==(const Iterator& left, const Iterator& right) {
      return left.at_end() == right.at_end();
    }

   private:
    [[nodiscard]] bool at_end() const { return source_ == nullptr || source_->at_end(); }

    JsonSource* source_ = nullptr;
  };

  [[nodiscard]] Iterator begin() { return Iterator(this); }
  [[nodiscard]] static Iterator end() { return Iterator(); }

  // Where the string, literal or bracket that the parser read last starts.
  [[nodiscard]] TextPosition token_start() const { return token_start_; }
  // Where the number that the parser read last starts. The parser reads one byte past a number
  // to find its end; when that byte starts a token of its own, the number is the token before.
  [[nodiscard]] TextPosition number_start() const;
  // The character where the parser stopped, given as the parser counts the characters it has
  // read: the last byte read, the one before it when the parser has put the last back, or one
  // past the last byte at the end of the input.
  [[nodiscard]] TextPosition character_position(std::size_t characters_read) const;

  // The errno value of a read that failed, or 0; the input ends at the failure.
  [[nodiscard]] int read_error() const { return read_error_; }
  // Whether the input goes on past `limit` bytes; it ends at the limit.
  [[nodiscard]] bool over_limit() const { return over_limit_; }
  // Where a NUL byte outside a string stands, when the input has one: the parser would take it
  // for the end of the text and accept a file whose rest it never read, so the input ends there
  // and the byte is an error of its own. A NUL inside a string reaches the parser, which refuses
  // it as an unescaped control character.
  [[nodiscard]] const std::optional<TextPosition>& nul_position() const { return nul_position_; }

 private:
  static constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 16;

  [[nodiscard]] bool at_end();
  [[nodiscard]] const char& current();
  void advance();
  void note_token(char byte);

  int descriptor_ = -1;  // -1 when the whole input is in `chunk_` from the start
  std::size_t limit_;
  std::vector<char> buffer_;
  std::string_view chunk_;  // the bytes read and not yet handed out start at chunk_[next_]
  std::size_t next_ = 0;
  std::size_t handed_out_ = 0;
  bool ended_ = false;  // the input has ended: no byte is left, or a read failed, or the limit
  int read_error_ = 0;
  bool over_limit_ = false;
  std::optional<TextPosition> nul_position_;

  // Positions of the last two bytes handed out and of the next one.
  TextPosition before_last_;
  TextPosition last_;
  TextPosition next_position_;

  // The lexical state that tells where tokens start: inside a string (and after a backslash in
  // it), or inside a bare word (a number or a literal).
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_word_ = false;
  bool last_byte_starts_token_ = false;
  TextPosition token_start_;
  TextPosition previous_token_start_;
};

}  // namespace hostx
