// The rules of a graph file that docs/hostx.md states name the library's constants beside their
// values; every such value must be the constant's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;

// A file that can't be opened reads as empty text, not as an error; the test then stops at its
// check for an empty section.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The section of the document that states what the runtime accepts.
std::string rules_section(const std::string& document) {
  // The search for the end starts after this heading and wants a newline, two hashes and a space,
  // so "###" subsections stay inside the section. With no later heading of that level, the section
  // runs to the end of the document.
  const std::string heading = "## What the runtime accepts";
  const auto start = document.find(heading);
  if (start == std::string::npos) {
    return {};
  }
  const auto end = document.find("\n## ", start + heading.size());
  return document.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(GraphRulesDocument, EveryConstantItNamesHasItsValue) {
  // Checked both ways: a name the section states must be here, and each name here must be stated
  // there, so an entry is added or removed together with its text.
  const std::map<std::string, std::uint64_t> constants{
      {"HOST_DATA_START", rt::HOST_DATA_START},
      {"HOST_BINDING_ALIGNMENT", rt::HOST_BINDING_ALIGNMENT},
      {"HOST_PAGE_BYTES", ex::HOST_PAGE_BYTES},
      {"BYTES_PER_WORD", ex::BYTES_PER_WORD},
      {"MAX_HOST_READ_TILE", ex::MAX_HOST_READ_TILE},
      {"EXCHANGE_ADDRESS_UNIT_BYTES", ex::EXCHANGE_ADDRESS_UNIT_BYTES},
      {"EXCHANGE_ADDRESS_BASE", ex::EXCHANGE_ADDRESS_BASE},
      {"EXCHANGE_ADDRESS_END", ex::EXCHANGE_ADDRESS_END},
      {"TILE_TO_HOST_LONG_MAX_BYTES", ex::TILE_TO_HOST_LONG_MAX_BYTES},
      {"SEND_ADDRESS_END", ex::SEND_ADDRESS_END},
      {"SHORT_PACKET_MAX_BYTES", ex::SHORT_PACKET_MAX_BYTES},
      {"SHORT_HOST_OFFSET_END", ex::SHORT_HOST_OFFSET_END},
  };
  const std::string section = rules_section(read_file(VORELK_HOSTX_DOC));
  ASSERT_FALSE(section.empty()) << "no rules section in " << VORELK_HOSTX_DOC;

  std::map<std::string, int> seen;
  // Hex comes first in the alternation: with decimal first, "0x1000" would match as just "0".
  const std::regex pair("`([A-Z_]+)` = (0x[0-9a-fA-F]+|[0-9]+)");
  for (auto match = std::sregex_iterator(section.begin(), section.end(), pair);
       match != std::sregex_iterator(); ++match) {
    const std::string name = (*match)[1];
    // Base 0 takes the base from the prefix: "0x1000" gives 4096, but a leading zero means octal,
    // so "010" gives 8.
    const std::uint64_t value = std::stoull((*match)[2], nullptr, 0);
    const auto constant = constants.find(name);
    ASSERT_NE(constant, constants.end()) << name << " is not a constant this test knows";
    EXPECT_EQ(value, constant->second) << name;
    ++seen[name];
  }
  for (const auto& [name, value] : constants) {
    EXPECT_TRUE(seen.contains(name)) << name << " is never stated";
  }
}

}  // namespace
