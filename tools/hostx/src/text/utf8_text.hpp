#pragma once

// Text the tool was given, made fit for one line on a terminal: UTF-8 checked character by
// character, control characters and bytes that belong to no character written as escapes, and
// long text cut between characters, never inside one.

#include <cstddef>
#include <string>
#include <string_view>

namespace hostx {

// One step of strict UTF-8 decoding at `at` of `text`: the code point and the bytes it takes.
// A stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or a
// sequence cut short is no character: one invalid byte.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};
[[nodiscard]] CodePoint decode_utf8(std::string_view text, std::size_t at);

// The length in bytes of the well-formed UTF-8 character at `at` of `text`, or 0 when the bytes
// there are none (decode_utf8 finds no character).
[[nodiscard]] std::size_t utf8_character_length(std::string_view text, std::size_t at);

// The longest start of `text` of at most `limit` bytes that does not end inside a character.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// How append_escaped treats the characters that need no escape on a terminal.
enum class Quoting {
  None,        // left as they are
  DoubleQuote  // " and \ escaped as well, so that the text can stand between double quotes
};

// Appends `text` to `out` with every control character (C0, DEL and C1) and every byte that
// belongs to no character escaped: \n, \r, \t, \xNN for other bytes below 0x80 and for bytes
// that are not UTF-8, \u00NN for the C1 controls U+0080..U+009F.
void append_escaped(std::string& out, std::string_view text, Quoting quoting);

// `text` as one line: append_escaped without quoting.
[[nodiscard]] std::string one_line_text(std::string_view text);

}  // namespace hostx
