// The text spelling of enumerator names, and the tables of names it spells.

#include "vorelk/exchange/record_fields.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

namespace ex = vorelk_exchange;

TEST(TextSpelling, LowerCaseWithAHyphenBeforeEachLaterWord) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"AfterCoordinatorMux", "after-coordinator-mux"},
      {"ZeroByteRead", "zero-byte-read"},
      {"Long", "long"},
      {"PutSpecialFromM8", "put-special-from-m8"},
      {"", ""},
  };
  for (const auto& [declared, spelled] : cases) {
    EXPECT_EQ(ex::text_spelling(declared), spelled) << declared;
  }
}

// Every fixed word is listed under its name in the decoder's text.
TEST(TextSpelling, FixedWordsAreListedByTheirSpelledNames) {
  std::set<std::string> names;
  for (const auto& [word, name] : enumerator_names(std::type_identity<ex::FixedWord>{})) {
    const std::string text = ex::format_instruction(ex::FixedInstruction{word});
    EXPECT_EQ(text.rfind("fixed " + ex::text_spelling(name) + " 0x", 0), 0U) << text;
    EXPECT_TRUE(names.insert(std::string(name)).second) << name;
  }
}

}  // namespace
