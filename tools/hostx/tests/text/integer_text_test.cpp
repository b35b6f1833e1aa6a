/*
 * Pins down how integer text is read and how text and numbers are shown back. Each row of a table
 * goes through parse_integer_text with its own upper limit, and expect_outcome compares the result
 * with either a value or a complete error message. The wording of those messages is therefore part
 * of what is tested, including the quoting of empty or spaced text, which follows the same form
 * that shown_text is checked for directly. The hex formatters are checked on their own.
 */
#include "text/integer_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "text/shown_text.hpp"

namespace hostx {
namespace {

constexpr std::uint64_t U16_MAX = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// What a case expects: the value, or the whole message.
using Outcome = std::variant<std::uint64_t, std::string>;

void expect_outcome(const std::expected<std::uint64_t, std::string>& got, const Outcome& want) {
  if (const auto* value = std::get_if<std::uint64_t>(&want)) {
    // The error is read only when the assertion fails, which is when there is one. A failed ASSERT
    // returns from this helper alone, so the caller's loop goes on to the next row.
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, *value);
  } else {
    ASSERT_FALSE(got.has_value()) << "gave " << *got;
    EXPECT_EQ(got.error(), std::get<std::string>(want));
  }
}

struct TextCase {
  std::string text;
  // Inclusive: with U16_MAX, 65535 is accepted and 65536 refused. Messages print it in decimal
  // even when the text was hex.
  std::uint64_t largest;
  Outcome outcome;
};

// The two rows one past U64_MAX guard against wrapping: 18446744073709551616 is 2^64, which would
// wrap to 0 and pass any range check made afterwards.
TEST(IntegerText, TakesDecimalAndHexWithinTheRangeAndNothingElse) {
  const TextCase cases[] = {
      {"0", U32_MAX, std::uint64_t{0}},
      {"4096", U32_MAX, std::uint64_t{4096}},
      {"000123", U32_MAX, std::uint64_t{123}},  // leading zeros are decimal, not octal
      {"0x53000", U32_MAX, std::uint64_t{0x53000}},
      {"0X53000", U32_MAX, std::uint64_t{0x53000}},
      {"0xaBcD", U16_MAX, std::uint64_t{0xabcd}},
      {"0xffffffff", U32_MAX, U32_MAX},
      {"65535", U16_MAX, U16_MAX},
      {"18446744073709551615", U64_MAX, U64_MAX},
      {"0xffffffffffffffff", U64_MAX, U64_MAX},
      {"65536", U16_MAX, std::string("65536 is out of range (0 to 65535)")},
      {"0x100000000", U32_MAX, std::string("0x100000000 is out of range (0 to 4294967295)")},
      {"18446744073709551616", U64_MAX,
       std::string("18446744073709551616 is out of range (0 to 18446744073709551615)")},
      {"0x10000000000000000", U64_MAX,
       std::string("0x10000000000000000 is out of range (0 to 18446744073709551615)")},
      {"", U32_MAX, std::string("\"\" is not a decimal or 0x hex integer")},
      {"0x", U32_MAX, std::string("0x is not a decimal or 0x hex integer")},
      {"-1", U32_MAX, std::string("-1 is not a decimal or 0x hex integer")},
      {"+1", U32_MAX, std::string("+1 is not a decimal or 0x hex integer")},
      {"0x-1", U32_MAX, std::string("0x-1 is not a decimal or 0x hex integer")},
      {" 1", U32_MAX, std::string("\" 1\" is not a decimal or 0x hex integer")},
      {"1 ", U32_MAX, std::string("\"1 \" is not a decimal or 0x hex integer")},
      {"12x", U32_MAX, std::string("12x is not a decimal or 0x hex integer")},
      {"1e3", U32_MAX, std::string("1e3 is not a decimal or 0x hex integer")},
      {"0b101", U32_MAX, std::string("0b101 is not a decimal or 0x hex integer")},
      {"0x1g", U32_MAX, std::string("0x1g is not a decimal or 0x hex integer")},
  };
  for (const TextCase& c : cases) {
    // Names the row in a failure, which otherwise points only at the shared lines of
    // expect_outcome.
    SCOPED_TRACE("text \"" + c.text + "\"");
    expect_outcome(parse_integer_text(c.text, c.largest), c.outcome);
  }
}

TEST(IntegerText, ShownTextQuotesEscapesAndCutsWhatIsNotAPlainWord) {
  EXPECT_EQ(shown_text("0x53000"), "0x53000");
  EXPECT_EQ(shown_text("a b"), "\"a b\"");
  EXPECT_EQ(shown_text("line\nbreak"), "\"line\\nbreak\"");
  EXPECT_EQ(shown_text("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(shown_text("\x1b[2J\xff"), "\"\\x1b[2J\\xff\"");
  // A plain word is shown whole up to the limit, and quoted and cut past it.
  EXPECT_EQ(shown_text(std::string(60, '7')), std::string(60, '7'));
  // One character past the limit of 60: the first 60 stay inside the quotes and the dots follow
  // the closing quote.
  EXPECT_EQ(shown_text(std::string(61, '7')), "\"" + std::string(60, '7') + "\"...");
  // All ASCII punctuation except the double quote and the backslash, the two that quoted text has
  // to escape.
  EXPECT_EQ(shown_text("~!#$%&'()*+,-./:;<=>?@[]^_`{|}"), "~!#$%&'()*+,-./:;<=>?@[]^_`{|}");
  EXPECT_EQ(shown_text("back\\slash"), "\"back\\\\slash\"");
  const std::string long_text(1000, '7');
  EXPECT_EQ(shown_text(long_text), "\"" + std::string(60, '7') + "\"...");
  // The cut falls between characters: 59 bytes and a two-byte character leave 59.
  EXPECT_EQ(shown_text(std::string(59, 'a') + "\xC3\xA9" + "b"),
            "\"" + std::string(59, 'a') + "\"...");
}

TEST(IntegerText, HexIsLowerCaseWithAndWithoutEightDigits) {
  EXPECT_EQ(hex(0), "0x0");
  EXPECT_EQ(hex(0x53ABC), "0x53abc");
  EXPECT_EQ(hex(U64_MAX), "0xffffffffffffffff");
  // hex_word pads to eight digits where hex writes no leading zeros, so zero is 0x00000000 here
  // and 0x0 above.
  EXPECT_EQ(hex_word(0), "0x00000000");
  EXPECT_EQ(hex_word(0x782A02C3), "0x782a02c3");
}

}  // namespace
}  // namespace hostx
