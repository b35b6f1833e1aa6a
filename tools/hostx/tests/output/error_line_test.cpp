// The error line: its three forms, and one line of bounded length whatever it echoes.

#include <gtest/gtest.h>

#include <string>

#include "output/standard_streams.hpp"

namespace hostx {
namespace {

TEST(ErrorLine, TakesTheCompilersFormForAPlaceAFileOrTheTool) {
  EXPECT_EQ(
      error_line({"g.json", TextPosition{4, 31}, "host_inputs[0].size: missing required key"}),
      "g.json:4:31: error: host_inputs[0].size: missing required key");
  EXPECT_EQ(error_line({"g.json", {}, "cannot read: Is a directory"}),
            "g.json: error: cannot read: Is a directory");
  // With no file name, the tool's own name takes the file's place; the empty position leaves out
  // the line and column numbers.
  EXPECT_EQ(error_line({{}, {}, "--tile is given more than once"}),
            "vorelk-hostx: error: --tile is given more than once");
}

TEST(ErrorLine, EscapesWhatItEchoesAndCutsItBetweenCharacters) {
  EXPECT_EQ(error_line({"no\nsuch.json", {}, "cannot read: No such file or directory"}),
            "no\\nsuch.json: error: cannot read: No such file or directory");
  // The input holds the raw bytes 0x1b and 0xff. The doubled backslashes in the expected text mean
  // that each comes out as four visible characters, such as \x1b.
  EXPECT_EQ(error_line({"\x1b[31mred.json", TextPosition{1, 1}, "last read: '\xff'"}),
            "\\x1b[31mred.json:1:1: error: last read: '\\xff'");
  // The name is ERROR_FILE_NAME_LIMIT + 1 bytes long: one byte short of the limit, then a two-byte
  // character. Keeping the full limit would split that character, so the cut falls one byte
  // earlier.
  const std::string long_name = std::string(ERROR_FILE_NAME_LIMIT - 1, 'n') + "\xC3\xA9";
  const std::string long_message(100'000, 'm');
  const std::string line = error_line({long_name, {}, long_message});
  EXPECT_EQ(line, std::string(ERROR_FILE_NAME_LIMIT - 1, 'n') +
                      "...: error: " + std::string(ERROR_MESSAGE_LIMIT, 'm') + "...");
}

}  // namespace
}  // namespace hostx
