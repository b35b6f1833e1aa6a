// Text fit for one line: which bytes make a UTF-8 character, where text may be cut, and what the
// escaping leaves, checked at the sequence boundaries and over random bytes.

#include "text/utf8_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/nearest_name.hpp"

namespace hostx {
namespace {

TEST(Utf8Text, CharacterLengthTakesWellFormedSequencesOnly) {
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  // Valid and invalid cases meet at the edges of the ranges: ED 9F BF is U+D7FF, the last code
  // point before the surrogates, and ED A0 80 would be U+D800, the first of them. A length of 0
  // means that no well-formed character starts at the offset.
  const Case cases[] = {
      {"a", 1},
      {"\x7F", 1},
      {"\xC2\x80", 2},
      {"\xDF\xBF", 2},
      {"\xE0\xA0\x80", 3},
      {"\xED\x9F\xBF", 3},
      {"\xEF\xBF\xBF", 3},
      {"\xF0\x90\x80\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\x80", 0},              // a continuation byte alone
      {"\xC0\xAF", 0},          // overlong forms
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82", 0},  // cut short
      {"\xE2\x28\xA1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_character_length(c.bytes, 0), c.length);
  }
}

TEST(Utf8Text, DecodesTheCodePointOfEachWellFormedLength) {
  struct Case {
    std::string bytes;
    char32_t value;
  };
  // The values include the ends of the ranges for two, three and four bytes. C3 A9, for example,
  // gives the low bits 3 and 0x29, and 3 * 64 + 0x29 is 0xE9.
  const std::vector<Case> cases = {
      {"A", 0x41},
      {"\xC2\x80", 0x80},
      {"\xC3\xA9", 0xE9},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const CodePoint point = decode_utf8(c.bytes, 0);
    EXPECT_TRUE(point.valid);
    EXPECT_EQ(point.length, c.bytes.size());
    EXPECT_EQ(static_cast<std::uint32_t>(point.value), static_cast<std::uint32_t>(c.value));
  }
}

TEST(Utf8Text, EscapesControlsAndBytesThatAreNotUtf8) {
  EXPECT_EQ(one_line_text("no\nsuch\r\t.json"), "no\\nsuch\\r\\t.json");
  EXPECT_EQ(one_line_text("\x1b[31mred\x7f"), "\\x1b[31mred\\x7f");
  // The length is given because a string built from the bare literal would end at the zero byte.
  EXPECT_EQ(one_line_text(std::string("a\0b", 3)), "a\\x00b");
  // The valid two-byte character stays as it is, while each byte of the sequence cut short is
  // escaped separately.
  EXPECT_EQ(one_line_text("\xff\xC3\xA9\xE2\x82"), "\\xff\xC3\xA9\\xe2\\x82");
  // The literal is split because a hex escape takes every hex digit that follows, so the 2 would
  // otherwise join \x9B.
  EXPECT_EQ(one_line_text("\xC2\x9B"
                          "2J \xC2\xA0"),
            "\\u009b2J \xC2\xA0");  // C1 CSI; NBSP stays
  EXPECT_EQ(one_line_text("say \"\\\""), "say \"\\\"");
  std::string quoted;
  // one_line_text leaves quotes and backslashes alone, as the check above shows. DoubleQuote
  // escapes them too, and only that form can be read back without ambiguity.
  append_escaped(quoted, "say \"\\\"\n", Quoting::DoubleQuote);
  EXPECT_EQ(quoted, "say \\\"\\\\\\\"\\n");
}

// Reads an escaped text back; escapes are unambiguous when quotes and backslashes are escaped.
std::string unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') {
      bytes += text[at];
      continue;
    }
    const char kind = text[++at];
    if (kind == 'x' || kind == 'u') {
      const std::size_t digits = kind == 'x' ? 2 : 4;
      const auto value = std::stoul(text.substr(at + 1, digits), nullptr, 16);
      at += digits;
      if (kind == 'x') {
        bytes += static_cast<char>(value);
      } else {
        bytes += static_cast<char>(0xC2);
        bytes += static_cast<char>(value);
      }
    } else {
      // An escaped quote or backslash stands for itself.
      bytes += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind == 't' ? '\t' : kind;
    }
  }
  return bytes;
}

bool is_clean_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_character_length(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    // The length test comes first: a nonzero length for a character starting with C2 guarantees
    // the second byte read here. C2 80 to C2 9F are control characters, and C2 A0 is the first
    // that passes.
    if (length == 0 || byte < 0x20 || byte == 0x7F ||
        (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string random_bytes(std::mt19937_64& rng) {
  // Mostly pieces of UTF-8, so that whole characters, cut ones and stray bytes all come up.
  static const std::string PIECES[] = {"a",        "\n",       "\x1b",         "\\",
                                       "\"",       "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                       "\xC2\x9B", "\x80",     "\xFF",         "\xE2"};
  std::string bytes;
  for (std::uint64_t count = rng() % 40; count > 0; --count) {
    // About one piece in four is a single arbitrary byte. The 12 must match the number of entries
    // in PIECES, and a count of 0 gives an empty text.
    bytes += rng() % 4 == 0 ? std::string(1, static_cast<char>(rng())) : PIECES[rng() % 12];
  }
  return bytes;
}

TEST(Utf8Text, EscapedTextIsCleanUtf8AndReadsBackToTheBytes) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937_64 rng(0x75746638);
  for (int round = 0; round < 5000; ++round) {
    const std::string bytes = random_bytes(rng);
    SCOPED_TRACE(testing::PrintToString(bytes));
    std::string quoted;
    append_escaped(quoted, bytes, Quoting::DoubleQuote);
    EXPECT_TRUE(is_clean_utf8(quoted));
    EXPECT_EQ(unescaped(quoted), bytes);
    // This form is checked for clean output only, since its unescaped backslashes make reading it
    // back ambiguous.
    EXPECT_TRUE(is_clean_utf8(one_line_text(bytes)));
  }
}

TEST(Utf8Text, PrefixIsTheLongestThatEndsBetweenCharacters) {
  std::mt19937_64 rng(0x63757473);
  for (int round = 0; round < 5000; ++round) {
    const std::string bytes = random_bytes(rng);
    const std::size_t limit = rng() % 50;
    SCOPED_TRACE(testing::PrintToString(bytes) + " limit " + std::to_string(limit));
    const std::string_view prefix = utf8_prefix(bytes, limit);
    ASSERT_EQ(bytes.compare(0, prefix.size(), prefix), 0);
    ASSERT_LE(prefix.size(), std::max(limit, std::size_t{0}));
    // When the whole text fits, no next character exists to measure against the limit.
    if (prefix.size() == bytes.size()) {
      continue;
    }
    // The text's characters, walked from the start, end exactly at the prefix's end, and the
    // next one would pass the limit.
    std::size_t at = 0;
    while (at < prefix.size()) {
      // A byte that starts no valid character counts as one, which also keeps the walk moving when
      // the length is 0.
      at += std::max<std::size_t>(1, utf8_character_length(bytes, at));
    }
    EXPECT_EQ(at, prefix.size());
    // This shows that the prefix could not be longer. For an "a" and a two-byte character with
    // limit 2, the prefix is "a", and 1 + 2 passes the limit.
    EXPECT_GT(at + std::max<std::size_t>(1, utf8_character_length(bytes, at)), limit);
  }
}

TEST(NearestName, SuggestsAKnownNameOnlyWhenItIsASlipAway) {
  const std::string_view keys[] = {"tile", "tile_address", "file_offset", "size"};
  struct Case {
    std::string given;
    std::string nearest;  // empty for none
  };
  // The accepted slips include a missing or extra letter, two letters swapped and a difference of
  // case alone. "slices" is three edits from "size", too far for a suggestion.
  const Case cases[] = {
      {"tile_adress", "tile_address"},
      {"tile_addresss", "tile_address"},
      {"tiel", "tile"},
      {"SIZE", "size"},
      {"fileoffset", "file_offset"},
      {"sise", "size"},
      {"tiles", "tile"},
      {"slices", ""},
      {"address", ""},
      {"x", ""},
      {"", ""},
      {std::string(100'000, 't'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.substr(0, 20));
    const auto nearest = nearest_name(c.given, keys);
    // An absent result is compared as an empty string, which is unambiguous because no key is
    // empty.
    EXPECT_EQ(nearest.value_or(""), c.nearest);
  }
}

}  // namespace
}  // namespace hostx
