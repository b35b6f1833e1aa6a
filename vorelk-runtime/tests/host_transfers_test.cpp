/*
 * Checks that a command read at host offset 8192 brings four bytes to tile 0 at address 0x50000.
 */
#include "vorelk/runtime/host_transfers.hpp"

#include <gtest/gtest.h>

namespace vorelk_runtime {
namespace {

TEST(CommandReadTransfer, ReadsFourBytesIntoTileZero) {
  const auto transfer = command_read_transfer(8192);
  ASSERT_TRUE(transfer.has_value());
  EXPECT_EQ(*transfer, (HostTransfer{HostDirection::CommandRead, 0, 0x50000, 8192, 4}));
}

}  // namespace
}  // namespace vorelk_runtime
