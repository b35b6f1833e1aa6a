/*
 * Pins the instruction encoders bit for bit against fixed words. encode_send returns an error for
 * an operand too wide for its field, while the other encoders return a plain word whatever they
 * are given, so their tables also record what oversized operands turn into.
 */
#include "instruction_words.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "test_support.hpp"

namespace vorelk_exchange {
namespace {

TEST(InstructionWords, EncodeSendGoldenVectors) {
  struct Case {
    std::uint32_t count_minus_one, direction, base_word, word;
  };
  // The third row adds up as 0x78000000, 1 shifted left by 21, 0x14000 shifted left by 3, and 3,
  // giving 0x782A0003. The second row fills all three fields.
  const Case cases[] = {
      {0, 0, 0, 0x78000000},       {63, 7, 0x3FFFF, 0x7FFFFFFF}, {1, 3, 0x14000, 0x782A0003},
      {1, 3, 0x40, 0x78200203},    {63, 3, 0x400, 0x7FE02003},   {0, 3, 0x14000, 0x780A0003},
      {1, 3, 0x3FFFE, 0x783FFFF3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "encode_send(" << c.count_minus_one << ", " << c.direction
                                      << ", " << c.base_word << ")");
    const auto word = encode_send(c.count_minus_one, c.direction, c.base_word);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word, c.word);
  }
}

TEST(InstructionWords, EncodeSendRefusesEachOperandJustPastItsField) {
  struct Case {
    std::uint32_t count_minus_one, direction, base_word;
  };
  // The first three rows are one past each maximum; the all-ones rows show that high bits are
  // refused, not masked away.
  const Case cases[] = {
      {64, 0, 0},         {0, 8, 0},          {0, 0, 0x40000},
      {0xFFFFFFFF, 0, 0}, {0, 0xFFFFFFFF, 0}, {0, 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "encode_send(" << c.count_minus_one << ", " << c.direction
                                      << ", " << c.base_word << ")");
    EXPECT_EQ(encode_send(c.count_minus_one, c.direction, c.base_word), test_support::SEND_ERROR);
  }
}

TEST(InstructionWords, InfallibleEncodersGoldenVectors) {
  struct Case {
    const char* name;
    std::uint32_t word, expected;
  };
  // The register number sits at bit 20, directly above the 20-bit immediate, so 0x100000 turns
  // register 8 into 9. delay keeps the low 19 bits, so 0x80001 becomes 1.
  const Case cases[] = {
      {"put_special_from_m8(0xA0)", put_special_from_m8(0xA0), 0x438080A0},
      {"put_special_from_m8(166)", put_special_from_m8(166), 0x438080A6},
      {"put_special_from_m8(0xFF)", put_special_from_m8(0xFF), 0x438080FF},
      {"setzi_m(8, 0x640)", setzi_m(8, 0x640), 0x19800640},
      {"setzi_m(8, 0x600)", setzi_m(8, 0x600), 0x19800600},
      {"setzi_m(8, 0x100000) spills onto the register field", setzi_m(8, 0x100000), 0x19900000},
      {"setzi_m(16, 0) spills onto fixed bit 24", setzi_m(16, 0), 0x19000000},
      {"setzi_m(15, 0xFFFFF)", setzi_m(15, 0xFFFFF), 0x19FFFFFF},
      {"sans(1)", sans(1), 0x40C00001},
      {"sans(0xFF)", sans(0xFF), 0x40C000FF},
      {"delay(72)", delay(72), 0x40A00048},
      {"delay(1)", delay(1), 0x40A00001},
      {"delay(0x80001) drops bit 19", delay(0x80001), 0x40A00001},
      {"delay(0x7FFFF)", delay(0x7FFFF), 0x40A7FFFF},
      {"delay(0xFFFFFFFF)", delay(0xFFFFFFFF), 0x40A7FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.word, c.expected);
  }
}

}  // namespace
}  // namespace vorelk_exchange
