// The tables of record_fields.hpp name each record's fields in declaration order: the members
// they point to lie at increasing addresses in a record, so a name paired with another field's
// member (begin with end, say) is out of order here. The Python bindings and the tool's listings
// take their field names from these tables alone.

#include "vorelk/device/record_fields.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>  // IWYU pragma: keep (std::type_identity)
#include <vector>

namespace {

namespace dev = vorelk_device;

struct Listed {
  std::string name;
  std::size_t offset;
  std::size_t size;
};

// The table of R as (name, offset of its member in a record, member size), in table order.
template <class R>
std::vector<Listed> listed_fields() {
  const R record{};
  const auto* base = reinterpret_cast<const std::byte*>(&record);
  std::vector<Listed> fields;
  record_fields(std::type_identity<R>{}, [&](std::string_view name, auto R::*member) {
    const auto* at = reinterpret_cast<const std::byte*>(&(record.*member));
    fields.push_back(
        {std::string(name), static_cast<std::size_t>(at - base), sizeof(record.*member)});
  });
  return fields;
}

template <class R>
void expect_declaration_order(const char* record) {
  SCOPED_TRACE(record);
  const auto fields = listed_fields<R>();
  ASSERT_FALSE(fields.empty());
  for (std::size_t i = 1; i < fields.size(); ++i) {
    // Each member starts past the end of the one before it.
    EXPECT_GE(fields[i].offset, fields[i - 1].offset + fields[i - 1].size)
        << fields[i - 1].name << " is listed before " << fields[i].name;
  }
}

TEST(DeviceRecordFields, EveryTableListsItsMembersInDeclarationOrder) {
  expect_declaration_order<dev::TileFill>("TileFill");
  expect_declaration_order<dev::RunOptions>("RunOptions");
  expect_declaration_order<dev::TransferRef>("TransferRef");
  expect_declaration_order<dev::Place>("Place");
  expect_declaration_order<dev::Damage>("Damage");
  expect_declaration_order<dev::BindingResult>("BindingResult");
  expect_declaration_order<dev::TileRange>("TileRange");
  expect_declaration_order<dev::ProgramTrace>("ProgramTrace");
  expect_declaration_order<dev::ProgramPlacement>("ProgramPlacement");
  expect_declaration_order<dev::RegisterWrite>("RegisterWrite");
  expect_declaration_order<dev::SentWords>("SentWords");
  expect_declaration_order<dev::PortEvent>("PortEvent");
  expect_declaration_order<dev::ExecutedInstruction>("ExecutedInstruction");
  expect_declaration_order<dev::AnsweredRead>("AnsweredRead");
}

}  // namespace
