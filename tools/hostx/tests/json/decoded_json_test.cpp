/*
 * Checks the JSON form of decoded exchange instructions and stream headers. Words go through the
 * JSON writer and the library's decoder separately. A strict reader rebuilds each record from the
 * JSON, and the two records must be equal. Headers are compared with literal JSON, one accepted
 * and one refused.
 */
#include "json/decoded_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hostx {
namespace {

namespace ex = vorelk_exchange;
using nlohmann::ordered_json;

// Reads a decoded record back, failing the test when its keys are not exactly the kind and the
// alternative's fields in declaration order.
ex::Instruction instruction_from_json(const ordered_json& json) {
  const std::string kind = json.at("kind").get<std::string>();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) {
    keys.push_back(key);
  }
  // The fields are taken by value so that "kind" can be put in front. The comparison is of whole
  // vectors, so a missing, extra or reordered key fails; it relies on ordered_json keeping keys in
  // document order.
  const auto expect_keys = [&keys](std::vector<std::string> fields) {
    fields.insert(fields.begin(), "kind");
    EXPECT_EQ(keys, fields);
  };
  if (kind == "Send") {
    expect_keys({"count_minus_one", "base_word", "direction"});
    return ex::SendInstruction{json["count_minus_one"], json["base_word"], json["direction"]};
  }
  if (kind == "PutSpecialFromM8") {
    expect_keys({"special_register"});
    return ex::PutSpecialFromM8Instruction{json["special_register"]};
  }
  if (kind == "SetImmediate") {
    expect_keys({"general_register", "immediate"});
    return ex::SetImmediateInstruction{json["general_register"], json["immediate"]};
  }
  if (kind == "Sans") {
    expect_keys({"selector"});
    return ex::SansInstruction{json["selector"]};
  }
  if (kind == "Delay") {
    expect_keys({"cycles"});
    return ex::DelayInstruction{json["cycles"]};
  }
  // Fixed and Unknown records have the same two keys, so one check serves both before the kinds
  // part.
  expect_keys({"word"});
  if (kind == "Fixed") {
    // Fixed words by their enumerators' names.
    const std::pair<const char*, ex::FixedWord> names[] = {
        {"AfterCoordinatorMux", ex::FixedWord::AfterCoordinatorMux},
        {"AfterOpeningSans", ex::FixedWord::AfterOpeningSans},
        {"AfterHeaderSends", ex::FixedWord::AfterHeaderSends},
        {"BeforeCommandDelay", ex::FixedWord::BeforeCommandDelay},
        {"ProgramEnd", ex::FixedWord::ProgramEnd}};
    for (const auto& [name, word] : names) {
      if (json["word"] == name) {
        return ex::FixedInstruction{word};
      }
    }
    // This failure does not return: control goes on to the Unknown check below, which fails as
    // well for a "Fixed" record, and a record is still returned to the caller.
    ADD_FAILURE() << "no fixed word named " << json["word"];
  }
  EXPECT_EQ(kind, "Unknown");
  return ex::UnknownInstruction{json["word"]};
}

// Every word, of every form, comes back as the decoder's own record from its JSON; the text is
// the listing's.
TEST(DecodedJson, InstructionsReadBackAsTheDecodersRecords) {
  std::vector<std::uint32_t> words = {0x782A02C3, 0x438080a0, 0x19800640, 0x40c00001,
                                      0x40a00048, 0x43a00000, 0x41800001, 0x4180000F,
                                      0x41800000, 0x41800003, 0x12345678, 0};
  // The constant seed gives the same 2000 words on each run, so a failure can be repeated.
  std::mt19937 rng(16);
  for (int i = 0; i < 2000; ++i) {
    words.push_back(static_cast<std::uint32_t>(rng()));
  }
  const ordered_json json = decoded_instructions_json(words);
  // Fatal, because the loop indexes the array by positions in words.
  ASSERT_EQ(json["instructions"].size(), words.size());
  for (std::size_t at = 0; at < words.size(); ++at) {
    const ordered_json& line = json["instructions"][at];
    const ex::Instruction decoded = ex::decode_instruction(words[at]);
    EXPECT_EQ(line["word"], words[at]);
    EXPECT_EQ(line["instruction"], ex::format_instruction(decoded));
    EXPECT_EQ(instruction_from_json(line["decoded"]), decoded) << line.dump();
  }
}

TEST(DecodedJson, HeaderPairsGiveTheHeaderOrTheReasonItIsNone) {
  // Headers are taken two words at a time, so four words give two entries: the first pair encodes
  // a header, the second (1, 0) is refused.
  const std::vector<std::uint32_t> words = {0xA0018000, 0x80000014, 1, 0};
  const ordered_json json = decoded_headers_json(words);
  ASSERT_EQ(json["headers"].size(), 2U);
  const ordered_json& header = json["headers"][0];
  EXPECT_EQ(header["words"], ordered_json({0xA0018000U, 0x80000014U}));
  // The header's host_offset 64 is the 0x40 of its text. An accepted entry has a null error, and a
  // refused one a null header.
  EXPECT_EQ(header["header"],
            ordered_json::parse(R"({"kind": "TileToHost", "size": "Long", "physical_tile": 3,
                "tile_address": 0, "host_offset": 64, "bytes": 256,
                "text": "tile-to-host long tile 3 host 0x40 256 bytes"})"));
  EXPECT_TRUE(header["error"].is_null());
  const ordered_json& refused = json["headers"][1];
  EXPECT_TRUE(refused["header"].is_null());
  EXPECT_EQ(refused["error"], "host exchange address or length is not encodable");
}

}  // namespace
}  // namespace hostx
