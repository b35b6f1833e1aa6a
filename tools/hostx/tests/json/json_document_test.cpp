/*
 * Checks the general JSON reader beneath the graph format: parsing into the library's json value,
 * the position given to a syntax error, and the refusal of repeated keys and deep nesting. Errors
 * here are single strings that begin with the file name. Two smaller helpers, one turning a
 * character count into a line and column and one reading a file whole, are tested on their own.
 */
#include "json/json_document.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace hostx {
namespace {

using nlohmann::json;

// A syntax error is placed at the character where the parser stops: the one it cannot take,
// which may be the newline that ends a bad literal, or the end of input.
TEST(JsonDocument, SyntaxErrorsArePlacedAtTheCharacterWhereTheParserStops) {
  struct Case {
    std::string text;
    std::string position;
  };
  // In "[1, 2,]" the closing bracket is the seventh character, hence 1:7. In the text with "tru"
  // on its second line, the literal fills columns 8 to 10 and the newline that breaks it is column
  // 11.
  const Case cases[] = {
      {"", "1:1"},
      {"{", "1:2"},
      {"{\n", "2:1"},
      {"[1, 2,]", "1:7"},
      {"{\n  \"host_inputs\": [\n    {\"name\": \"x\", \"slices\": [tru]}\n  ]\n}\n", "3:33"},
      {"{\n  \"a\": tru\n}", "2:11"},
      {"{\"a\": 1}\n\n   x", "3:4"},
      {"{\"a\": \"unterminated\n", "1:20"},
      {"\r\n\r\n{]", "3:2"},
      {"[1e]", "1:4"},
      {"[\"\\u12\"]", "1:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const auto parsed = parse_json_document(c.text, "g.json");
    ASSERT_FALSE(parsed.has_value());
    const std::string prefix = "g.json:" + c.position + ": ";
    // Only the start is compared, so the table does not depend on the library's wording.
    EXPECT_EQ(parsed.error().substr(0, prefix.size()), prefix) << parsed.error();
    // The library's words follow, without its own prefix, on the one line.
    EXPECT_EQ(parsed.error().find("json.exception"), std::string::npos) << parsed.error();
    EXPECT_EQ(parsed.error().find('\n'), std::string::npos) << parsed.error();
  }
}

TEST(JsonDocument, SyntaxErrorMessageCarriesTheLibrarysWords) {
  // The one place that pins the full message, and so the one that changes if the library rewords
  // it.
  EXPECT_EQ(parse_json_document("[1, 2,]", "g.json").error(),
            "g.json:1:7: syntax error while parsing value - unexpected ']'; expected '[', '{', or "
            "a literal");
}

TEST(JsonDocument, ValidDocumentsReadAsTheLibraryReadsThem) {
  const std::string texts[] = {
      "{}",
      "[]",
      "0",
      "\"text\"",
      R"({"a": [1, -2, 3.5, "x", true, false, null, {"b": {}}, [[]]], "c": {"d": [{"e": 1}]}})",
      R"([{"k": 1}, {"k": 2}, {"k": [{"k": 3}]}])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text: " + text);
    const auto parsed = parse_json_document(text, "g.json");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // The library's own parse of the same text is the reference.
    EXPECT_EQ(*parsed, json::parse(text));
  }
}

TEST(JsonDocument, KeyGivenTwiceIsRefusedWithItsPath) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Array elements appear in the path by index. A key such as "x y", which has a space, is written
  // quoted in brackets instead of after a dot.
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", "g.json: a: duplicate key"},
      {R"({"a": [{"b": 1}, {"c": {"d": 1, "e": 2, "d": 3}}]})", "g.json: a[1].c.d: duplicate key"},
      {R"([[0, {"x y": 1, "x y": 1}]])", "g.json: [0][1][\"x y\"]: duplicate key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    const auto parsed = parse_json_document(c.text, "g.json");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.message);
  }
  // The same key in two objects is no duplicate.
  EXPECT_TRUE(parse_json_document(R"([{"k": 1}, {"k": 2}])", "g.json").has_value());
}

TEST(JsonDocument, NestingIsRefusedPastTheLimitAtTheBracketThatPassesIt) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse_json_document(nested(JSON_DEPTH_LIMIT), "g.json").has_value());
  // With a limit of 64, the bracket at column 65 is the first too deep.
  EXPECT_EQ(parse_json_document(nested(JSON_DEPTH_LIMIT + 1), "g.json").error(),
            "g.json:1:65: nesting deeper than 64 levels");
  EXPECT_EQ(parse_json_document("{\"a\":\n" + std::string(1'000'000, '{'), "g.json").error(),
            "g.json:2:64: nesting deeper than 64 levels");
  // Brackets inside strings, escaped quotes included, are text.
  const std::string in_string = "[\"\\\"" + std::string(1000, '[') + "\"]";
  // The string starts with an escaped quote. A scan that took it for the end of the string would
  // count the thousand brackets after it as nesting.
  EXPECT_TRUE(parse_json_document(in_string, "g.json").has_value());
}

TEST(JsonDocument, PositionCountsFromOneWithTheNewlineEndingItsLine) {
  EXPECT_EQ(position_of_character("ab\ncd", 1), (TextPosition{1, 1}));
  EXPECT_EQ(position_of_character("ab\ncd", 3), (TextPosition{1, 3}));
  EXPECT_EQ(position_of_character("ab\ncd", 4), (TextPosition{2, 1}));
  EXPECT_EQ(position_of_character("ab\ncd", 6), (TextPosition{2, 3}));  // the end of input
  EXPECT_EQ(position_of_character("ab\n", 4), (TextPosition{2, 1}));
}

TEST(JsonDocument, FilesThatCannotBeReadAreNamedWithTheReason) {
  const std::string missing = ::testing::TempDir() + "/no-such-graph.json";
  EXPECT_EQ(read_text_file(missing).error(), missing + ": cannot read: No such file or directory");
  const std::string folder = ::testing::TempDir();
  EXPECT_EQ(read_text_file(folder).error(), folder + ": cannot read: Is a directory");
}

TEST(JsonDocument, FileIsReadWhole) {
  const std::string path = ::testing::TempDir() + "/hostx-read-whole.json";
  // The braces come after 200,000 spaces, so a read that stopped early would lose them.
  const std::string text = std::string(200'000, ' ') + "{}";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    // Closing flushes the stream, so the whole text is in the file before it is read back.
    std::fclose(file);
  }
  EXPECT_EQ(read_text_file(path), text);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace hostx
