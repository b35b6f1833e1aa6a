// The limits and masks that the format header derives from its fields, against the numbers of
// the word pictures, written out by hand.

#include "vorelk/exchange/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorelk_exchange {
namespace {

TEST(Format, DerivedLimitsAreThoseOfTheWordPictures) {
  struct Case {
    const char* name;
    std::uint64_t derived, expected;
  };
  const Case cases[] = {
      {"MAX_HOST_TILE", MAX_HOST_TILE, 0xFFF},
      {"MAX_HOST_READ_TILE", MAX_HOST_READ_TILE, 0x7FF},
      {"EXCHANGE_ADDRESS_END", EXCHANGE_ADDRESS_END, 0x54000},
      {"SHORT_PACKET_MIN_BYTES", SHORT_PACKET_MIN_BYTES, 4},
      {"SHORT_PACKET_MAX_BYTES", SHORT_PACKET_MAX_BYTES, 60},
      {"SHORT_PACKET_UNIT_BYTES", SHORT_PACKET_UNIT_BYTES, 4},
      {"LONG_PACKET_MIN_BYTES", LONG_PACKET_MIN_BYTES, 64},
      {"LONG_PACKET_MAX_BYTES", LONG_PACKET_MAX_BYTES, 1024},
      {"LONG_PACKET_UNIT_BYTES", LONG_PACKET_UNIT_BYTES, 64},
      {"HOST_TO_TILE_LONG_MAX_BYTES", HOST_TO_TILE_LONG_MAX_BYTES, 1024},
      {"SHORT_HOST_OFFSET_END", SHORT_HOST_OFFSET_END, 0x20000000},
      {"MAX_LONG_HOST_OFFSET_UNITS", MAX_LONG_HOST_OFFSET_UNITS, 0x3FFFFFF},
      {"HOST_ADDRESS_LENGTH_MAX", HOST_ADDRESS_LENGTH_MAX, 0x7FFFFFFF},
      {"SEND_ADDRESS_END", SEND_ADDRESS_END, 0x100000},
      {"HOST_READ_LONG_OPCODE", HOST_READ_LONG_OPCODE, 0xEC000200},
      {"HOST_WRITE_LONG_OPCODE", HOST_WRITE_LONG_OPCODE, 0xA0000000},
      // Host read: all but bit 29, tile bits 25..15 and bits 8..0.
      {"HOST_READ_FIXED_MASK", HOST_READ_FIXED_MASK, 0xDC007E00},
      // Host write: all but bit 29 and tile bits 26..15.
      {"HOST_WRITE_FIXED_MASK", HOST_WRITE_FIXED_MASK, 0xD8007FFF},
      {"SEND_OPCODE_MASK", SEND_OPCODE_MASK, 0xF8000000},
      {"PUT_SPECIAL_FROM_M8_OPCODE_MASK", PUT_SPECIAL_FROM_M8_OPCODE_MASK, 0xFFFFFF00},
      {"SETZI_OPCODE_MASK", SETZI_OPCODE_MASK, 0xFF000000},
      {"SANS_OPCODE_MASK", SANS_OPCODE_MASK, 0xFFFFFF00},
      {"DELAY_OPCODE_MASK", DELAY_OPCODE_MASK, 0xFFF80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.derived, c.expected);
  }
}

}  // namespace
}  // namespace vorelk_exchange
