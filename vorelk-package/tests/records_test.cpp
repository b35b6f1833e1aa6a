/*
 * Pins the value semantics of the package records: a default exchange record is empty with zero
 * fields, and a copied binding shares nothing with its source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorelk/package.hpp"

namespace vorelk_package {
namespace {

TEST(PackageRecords, HostExchangeDefaultHasNoPagesNoCallsAndZeroFields) {
  // A const object without an initializer compiles only while each scalar field of the record has
  // a default value.
  const HostExchange exchange;
  EXPECT_TRUE(exchange.pages.empty());
  EXPECT_TRUE(exchange.attach_order.empty());
  EXPECT_TRUE(exchange.calls.empty());
  EXPECT_EQ(exchange.startup_mark, 0u);
  EXPECT_EQ(exchange.command_page, 0u);
  EXPECT_EQ(exchange.command_offset, 0u);
}

TEST(PackageRecords, BindingCopyOwnsItsTextsAndSequences) {
  const Binding source{
      .name = "payload",
      .dtype = "u8",
      .shape = {64, 64},
      .slices = {RegionSlice{.tile = 3, .tile_address = 0x53000, .file_offset = 0, .size = 4096},
                 RegionSlice{.tile = 4, .tile_address = 0x50000, .file_offset = 4096, .size = 64}},
  };
  Binding copy = source;
  EXPECT_EQ(copy, source);

  // Changes an element in place, a vector's length, the text and the shape, so a member shared
  // with the source would show below.
  copy.slices[0].size = 8;
  copy.slices.push_back(RegionSlice{.tile = 5, .tile_address = 0, .file_offset = 0, .size = 4});
  copy.name += "_copy";
  copy.shape[1] = 1;

  EXPECT_NE(copy, source);
  EXPECT_EQ(source.name, "payload");
  EXPECT_EQ(source.shape, (std::vector<std::uint32_t>{64, 64}));
  ASSERT_EQ(source.slices.size(), 2u);
  EXPECT_EQ(source.slices[0].size, 4096u);
}

}  // namespace
}  // namespace vorelk_package
