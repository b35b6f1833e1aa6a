// The names of the runtime's enumerators, as JSON writes them (declared) and as text and the
// command line spell them, both read from the libraries' tables of names.

#include "text/record_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include "vorelk/exchange/record_fields.hpp"
#include "vorelk/runtime/record_fields.hpp"

namespace {

namespace rt = vorelk_runtime;
namespace ex = vorelk_exchange;

TEST(RecordNames, EachEnumeratorHasItsDeclaredAndItsSpelledName) {
  struct Case {
    rt::HostDirection direction;
    std::string_view json;
    std::string_view text;
  };
  for (const Case& c : {Case{rt::HostDirection::CommandRead, "CommandRead", "command-read"},
                        Case{rt::HostDirection::ToTile, "ToTile", "to-tile"},
                        Case{rt::HostDirection::ToHost, "ToHost", "to-host"}}) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(hostx::json_name(c.direction), c.json);
    EXPECT_EQ(hostx::text_name(c.direction), c.text);
    EXPECT_EQ(hostx::direction_named(c.text), c.direction);
    // The declared name is JSON's; the command line takes only the spelled one.
    EXPECT_EQ(hostx::direction_named(c.json), std::nullopt);
  }
  EXPECT_EQ(hostx::text_name(rt::HostProgramRole::Coordinator), "coordinator");
  EXPECT_EQ(hostx::role_named("source"), rt::HostProgramRole::Source);
  EXPECT_EQ(hostx::json_name(ex::HostPacketKind::ZeroByteRead), "ZeroByteRead");
  EXPECT_EQ(hostx::json_name(ex::HostPacketSize::Long), "Long");
}

TEST(RecordNames, AValueOutsideTheEnumeratorsIsUnknown) {
  const auto outside = static_cast<rt::HostDirection>(7);
  EXPECT_EQ(hostx::json_name(outside), "Unknown");
  EXPECT_EQ(hostx::text_name(outside), "unknown");
  EXPECT_EQ(hostx::direction_named("unknown"), std::nullopt);
  EXPECT_EQ(hostx::role_named(""), std::nullopt);
  EXPECT_EQ(hostx::role_named("Complete"), std::nullopt);
}

// Every enumerator of the tables reads back from its spelled name, and no two share one.
template <class Enum, class Named>
void expect_round_trip(Named named) {
  std::set<std::string> spelled;
  for (const auto& [value, name] : enumerator_names(std::type_identity<Enum>{})) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(hostx::json_name(value), name);
    EXPECT_EQ(named(hostx::text_name(value)), value);
    EXPECT_TRUE(spelled.insert(std::string(hostx::text_name(value))).second);
  }
}

TEST(RecordNames, EverySpelledNameReadsBackAsItsEnumerator) {
  expect_round_trip<rt::HostDirection>(hostx::direction_named);
  expect_round_trip<rt::HostProgramRole>(hostx::role_named);
}

}  // namespace
