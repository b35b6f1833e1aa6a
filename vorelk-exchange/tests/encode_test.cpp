// The record encoders against the decoders: an encoder refuses exactly the records that no word
// decodes to, and what it makes of every other decodes back to the record. (That decoding and
// then encoding gives every word back is a property of the decoders' tests.)

#include "vorelk/exchange/encode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "edge_arguments.hpp"
#include "test_support.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

using test_support::EdgeArguments;
using test_support::HeaderArguments;
using test_support::HOST_PACKET;
using test_support::SEND_ERROR;
using test_support::WordsNearFormats;
using Kind = HostPacketKind;
using Size = HostPacketSize;

// The fixed seed of both random sweeps, so that a record that fails comes up again on the next
// run.
constexpr std::uint64_t SEED = 0xE4C0DE;

std::unexpected<ExchangeError> schedule(std::string_view text) {
  return std::unexpected(ExchangeError::schedule(text));
}

// ---- Instruction words ---------------------------------------------------------------------

TEST(EncodeInstruction, GoldenWordsAndRefusals) {
  struct Case {
    const char* name;
    Instruction record;
    // Holds either the word or the error, so one comparison in the loop settles accepted and
    // refused rows alike.
    std::expected<std::uint32_t, ExchangeError> word;
  };
  // A send packs count_minus_one from bit 21, base_word from bit 3 and direction into bits 2..0.
  // The first row gives 1 << 21 = 0x200000, 0x14000 << 3 = 0xA0000 and 3 under the opcode
  // 0x78000000, together 0x782A0003. The second fills all 27 operand bits, so each refused send
  // after it is one step past the top of a single field.
  const Case cases[] = {
      {"send", SendInstruction{1, 0x14000, 3}, 0x782A0003},
      {"send, every field at its top", SendInstruction{63, 0x3FFFF, 7}, 0x7FFFFFFF},
      {"send of 65 words", SendInstruction{64, 0, 0}, SEND_ERROR},
      {"send past its reach", SendInstruction{0, 0x40000, 0}, SEND_ERROR},
      {"send towards 8", SendInstruction{0, 0, 8}, SEND_ERROR},
      {"put", PutSpecialFromM8Instruction{166}, 0x438080A6},
      {"set", SetImmediateInstruction{8, 0x640}, 0x19800640},
      {"set m15 to the top", SetImmediateInstruction{15, 0xFFFFF}, 0x19FFFFFF},
      // setzi_m would spill these onto the neighbouring bits, giving the word of another record.
      {"set m16", SetImmediateInstruction{16, 0}, schedule(SET_IMMEDIATE_OPERAND_TEXT)},
      {"set to 2^20", SetImmediateInstruction{8, 0x100000}, schedule(SET_IMMEDIATE_OPERAND_TEXT)},
      {"sans", SansInstruction{1}, 0x40C00001},
      {"delay", DelayInstruction{72}, 0x40A00048},
      {"delay at the top", DelayInstruction{0x7FFFF}, 0x40A7FFFF},
      // delay() would drop bit 19 and wait 0 cycles.
      {"delay of 2^19 cycles", DelayInstruction{0x80000}, schedule(DELAY_OPERAND_TEXT)},
      {"fixed", FixedInstruction{FixedWord::ProgramEnd}, 0x43A00000},
      {"fixed of no fixed word", FixedInstruction{static_cast<FixedWord>(0x41800002)},
       schedule(FIXED_WORD_TEXT)},
      {"unknown", UnknownInstruction{0x12345678}, 0x12345678},
      {"unknown that is a send", UnknownInstruction{0x78000000}, schedule(UNKNOWN_WORD_TEXT)},
      {"unknown that is a fixed word", UnknownInstruction{0x43A00000}, schedule(UNKNOWN_WORD_TEXT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_instruction(c.record), c.word);
  }
}

// Records of every kind with operands on both sides of their fields' limits, and the error that
// encoding each must give: none when its operands fit the fields of its word picture.
class InstructionRecords {
 public:
  explicit InstructionRecords(std::uint64_t seed) : edges_(seed), unknown_words_(seed) {}

  // Works out the verdict from the finished operands, without calling the encoder. Both ends of a
  // pick can come up, so 0..6 gives seven kinds, with 6 falling to default.
  std::pair<Instruction, std::optional<std::string_view>> next() {
    switch (edges_.pick(0, 6)) {
      case 0: {
        // The braces fix the order of the three draws from left to right, so the operands do not
        // depend on a compiler's choice of evaluation order.
        const SendInstruction send{operand(63), operand(0x3FFFF), operand(7)};
        const bool fits =
            send.count_minus_one <= 63 && send.base_word <= 0x3FFFF && send.direction <= 7;
        return {send, refusal(fits, SEND_OPERAND_TEXT)};
      }
      case 1:
        return {PutSpecialFromM8Instruction{byte()}, std::nullopt};
      case 2: {
        // The cast keeps the low eight bits, so a draw far past the field can land back inside it:
        // 0x105 becomes 5. The verdict is therefore taken from the stored register and not from
        // the draw.
        const SetImmediateInstruction set{static_cast<std::uint8_t>(operand(15)), operand(0xFFFFF)};
        const bool fits = set.general_register <= 15 && set.immediate <= 0xFFFFF;
        return {set, refusal(fits, SET_IMMEDIATE_OPERAND_TEXT)};
      }
      case 3:
        return {SansInstruction{byte()}, std::nullopt};
      case 4: {
        const DelayInstruction wait{operand(0x7FFFF)};
        return {wait, refusal(wait.cycles <= 0x7FFFF, DELAY_OPERAND_TEXT)};
      }
      case 5: {
        // Five fixed words and three near misses, such as 0x41800002, which differs from
        // 0x41800003 in one bit.
        static constexpr std::uint32_t WORDS[] = {0x4180000F, 0x41800001, 0x41800000, 0x41800003,
                                                  0x43A00000, 0x41800002, 0x4180000E, 0x43A00001};
        const std::uint32_t word = WORDS[edges_.pick(0, 7)];
        const bool fixed = word == 0x4180000F || word == 0x41800001 || word == 0x41800000 ||
                           word == 0x41800003 || word == 0x43A00000;
        return {FixedInstruction{static_cast<FixedWord>(word)}, refusal(fixed, FIXED_WORD_TEXT)};
      }
      default: {
        const std::uint32_t word = unknown_words_.next();
        // A drawn word may belong to one of the formats. An UnknownInstruction holding it must
        // then be refused, since the word would decode to a different record.
        return {UnknownInstruction{word}, refusal(of_no_format(word), UNKNOWN_WORD_TEXT)};
      }
    }
  }

 private:
  static std::optional<std::string_view> refusal(bool fits, std::string_view text) {
    return fits ? std::nullopt : std::optional{text};
  }

  // Whether no format claims `word`, from the word pictures.
  static bool of_no_format(std::uint32_t word) {
    // Spelled out as numbers instead of through the library's own masks, so that a wrong mask
    // there cannot make this check agree with it.
    const bool fixed = word == 0x4180000F || word == 0x41800001 || word == 0x41800000 ||
                       word == 0x41800003 || word == 0x43A00000;
    // Each mask clears a format's operand bits and leaves its opcode. 0x40A7FFFF & 0xFFF80000 is
    // 0x40A00000, a delay; 0x40A80000 keeps its bit 19 through the mask and is left unclaimed.
    return !fixed && (word & 0xF8000000) != 0x78000000 && (word & 0xFFFFFF00) != 0x43808000 &&
           (word & 0xFF000000) != 0x19000000 && (word & 0xFFFFFF00) != 0x40C00000 &&
           (word & 0xFFF80000) != 0x40A00000;
  }

  // Up to `top`, at it, just past it, or far past it.
  std::uint32_t operand(std::uint32_t top) {
    // Four of the six choices stay within the field, so a record of three operands can still come
    // out encodable. `top` must be below 0xFFFFFFFF, or top + 1 would wrap to 0; the largest
    // passed here is 0xFFFFF.
    switch (edges_.pick(0, 5)) {
      case 0:
        return top;
      case 1:
        return top + 1;
      case 2:
        return edges_.pick(top + 1, 0xFFFFFFFF);
      default:
        return edges_.pick(0, top);
    }
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(edges_.pick(0, 255)); }

  EdgeArguments edges_;
  WordsNearFormats unknown_words_;
};

TEST(EncodeInstruction, EveryRecordWithinItsFieldsDecodesBack) {
  InstructionRecords records(SEED);
  int encoded = 0;
  int refused = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto [record, refusal] = records.next();
    SCOPED_TRACE(::testing::PrintToString(record));
    const auto word = encode_instruction(record);
    if (refusal) {
      EXPECT_EQ(word, schedule(*refusal));
      ++refused;
      continue;
    }
    // An assertion, because reading the word of a failed result on the next line would be
    // undefined behaviour.
    ASSERT_TRUE(word.has_value()) << word.error();
    EXPECT_EQ(decode_instruction(*word), record);
    ++encoded;
  }
  // Without these two checks, a generator that gave only one outcome would leave the other path
  // untested and the test would still pass.
  EXPECT_GT(encoded, 0);
  EXPECT_GT(refused, 0);
}

// ---- Host packet headers -------------------------------------------------------------------

TEST(EncodeHostPacketHeader, GoldenHeadersAndRefusals) {
  struct Case {
    const char* name;
    DecodedHostPacketHeader record;
    std::optional<HostPacketHeader> header;  // nullopt: refused with HostPacket
  };
  // The first row puts tile 1 at bit 15 (0x8000) and the window slot (0x53000 - 0x50000) / 32 =
  // 0x180 beside the opcode 0xEC000200, giving 0xEC008380. In word1 the odd tile sets bit 31,
  // 0x1000 / 64 = 0x40 goes above the low four bits, and 16 units wrap to 0 there. Each refused
  // row breaks one rule of an otherwise valid record.
  const Case cases[] = {
      {"host-to-tile Long of 16 units",
       {Kind::HostToTile, Size::Long, 1, 0x53000, 0x1000, 1024},
       {{0xEC008380, 0x80000400}}},
      {"host-to-tile Short at the Short reach",
       {Kind::HostToTile, Size::Short, 0, 0x50000, 0x1FFFFFFC, 4},
       {{0xCC000200, 0x7FFFFFF1}}},
      {"tile-to-host Short",
       {Kind::TileToHost, Size::Short, 5, 0, 128, 60},
       {{0x80028000, 0x8000020F}}},
      {"tile-to-host tile 4095",
       {Kind::TileToHost, Size::Long, 4095, 0, 0, 1024},
       {{0xA7FF8000, 0x80000000}}},
      {"zero-byte read", {Kind::ZeroByteRead, Size::Short, 0, 0x50020, 0, 0}, {{0xCC000201, 0}}},

      {"host-to-tile Short size of 64 bytes",
       {Kind::HostToTile, Size::Short, 0, 0x50000, 0, 64},
       std::nullopt},
      {"tile-to-host Long size of 60 bytes",
       {Kind::TileToHost, Size::Long, 0, 0, 0, 60},
       std::nullopt},
      {"host-to-tile tile 2048",
       {Kind::HostToTile, Size::Short, 2048, 0x50000, 0, 4},
       std::nullopt},
      {"host-to-tile at the window end",
       {Kind::HostToTile, Size::Short, 0, 0x54000, 0, 4},
       std::nullopt},
      {"host-to-tile Short past the Short reach",
       {Kind::HostToTile, Size::Short, 0, 0x50000, 0x20000000, 4},
       std::nullopt},
      {"host-to-tile of no bytes", {Kind::HostToTile, Size::Short, 0, 0x50000, 0, 0}, std::nullopt},
      {"tile-to-host with a tile address",
       {Kind::TileToHost, Size::Short, 5, 0x50000, 128, 60},
       std::nullopt},
      {"tile-to-host tile 4096", {Kind::TileToHost, Size::Short, 4096, 0, 0, 4}, std::nullopt},
      {"zero-byte read Long", {Kind::ZeroByteRead, Size::Long, 0, 0x50020, 0, 0}, std::nullopt},
      {"zero-byte read at an offset",
       {Kind::ZeroByteRead, Size::Short, 0, 0x50020, 64, 0},
       std::nullopt},
      {"zero-byte read of bytes",
       {Kind::ZeroByteRead, Size::Short, 0, 0x50020, 0, 4},
       std::nullopt},
      {"zero-byte read tile 2048",
       {Kind::ZeroByteRead, Size::Short, 2048, 0x50020, 0, 0},
       std::nullopt},
      {"a kind that is none of the three",
       {static_cast<Kind>(3), Size::Short, 0, 0x50000, 0, 4},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = encode_host_packet_header(c.record);
    if (c.header) {
      EXPECT_EQ(header, *c.header);
    } else {
      // The one error does not say which field was at fault, so a row that broke two rules would
      // not show which of them the encoder caught.
      EXPECT_EQ(header, HOST_PACKET);
    }
  }
}

// Whether a header decodes to `record`, from the word pictures: the tile each kind names, the
// host-read window on its 32-byte grid, the units and reach of each size class, and the fields
// that a kind fixes.
bool decodes_to_some_header(const DecodedHostPacketHeader& record) {
  const bool in_window = record.tile_address >= 0x50000 && record.tile_address < 0x54000 &&
                         record.tile_address % 32 == 0;
  // The offset bound comes from the packing: offset / 4 has 27 bits, and 0x20000000 / 4 = 2^27 is
  // the first that does not fit.
  const bool short_range = record.size == Size::Short && record.bytes >= 4 && record.bytes <= 60 &&
                           record.bytes % 4 == 0 && record.host_offset % 4 == 0 &&
                           record.host_offset < 0x20000000;
  // The offset needs no upper bound: the largest 32-bit multiple of 64, 0xFFFFFFC0, gives
  // 0x3FFFFFF units, which fits in 27 bits.
  const bool long_range = record.size == Size::Long && record.bytes >= 64 && record.bytes <= 1024 &&
                          record.bytes % 64 == 0 && record.host_offset % 64 == 0;
  switch (record.kind) {
    case Kind::HostToTile:
      return record.physical_tile <= 2047 && in_window && (short_range || long_range);
    case Kind::TileToHost:
      // A tile-to-host header has no room for a tile address, so a nonzero one would be lost and
      // the record would not come back.
      return record.physical_tile <= 4095 && record.tile_address == 0 &&
             (short_range || long_range);
    case Kind::ZeroByteRead:
      return record.physical_tile <= 2047 && in_window && record.size == Size::Short &&
             record.host_offset == 0 && record.bytes == 0;
  }
  return false;
}

// Records near the edges of every field: each field mostly as an encoder accepts it, else
// anywhere near the edges of every test. Most records have the fields their kind fixes, and the
// size class their byte count gives, set as a decoded header has them, so that both outcomes are
// common.
class HeaderRecords {
 public:
  explicit HeaderRecords(std::uint64_t seed) : valid_(seed), edges_(seed + 1) {}

  DecodedHostPacketHeader next() {
    DecodedHostPacketHeader record{};
    record.kind = static_cast<Kind>(edges_.pick(0, 2));
    record.size = static_cast<Size>(edges_.pick(0, 1));
    record.physical_tile = off() ? edges_.tile() : valid_.tile();
    record.tile_address = off() ? edges_.read_address() : valid_.tile_address();
    // Drawn before the host offset, because a valid offset depends on the byte count.
    record.bytes = off() ? edges_.packet_bytes() : valid_.bytes();
    record.host_offset = off() ? edges_.host_offset() : valid_.host_offset(record.bytes);
    // The record then keeps whatever mix it was given, such as a zero-byte read with bytes, and is
    // refused unless its parts happen to agree.
    if (off()) {
      return record;
    }
    // A count such as 62 fits neither class; it becomes Short here and is still refused.
    record.size = record.bytes >= 64 ? Size::Long : Size::Short;
    if (record.kind == Kind::TileToHost) {
      record.tile_address = 0;
    } else if (record.kind == Kind::ZeroByteRead) {
      // The byte count may have chosen Long just above, so the size is set again along with the
      // zero offset and count.
      record = {Kind::ZeroByteRead, Size::Short, record.physical_tile, record.tile_address, 0, 0};
    }
    return record;
  }

 private:
  // If the five values are equally likely, all five draws of a record miss with a chance of 0.8^5,
  // about one in three, which leaves plenty of records to encode.
  bool off() { return edges_.pick(0, 4) == 0; }

  HeaderArguments valid_;
  EdgeArguments edges_;
};

TEST(EncodeHostPacketHeader, EveryRecordWithinItsFieldsDecodesBack) {
  HeaderRecords records(SEED);
  int encoded = 0;
  int refused = 0;
  for (int i = 0; i < 30000; ++i) {
    const DecodedHostPacketHeader record = records.next();
    SCOPED_TRACE(::testing::PrintToString(record));
    const auto header = encode_host_packet_header(record);
    if (!decodes_to_some_header(record)) {
      EXPECT_EQ(header, HOST_PACKET);
      ++refused;
      continue;
    }
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(decode_host_packet_header(*header), record);
    ++encoded;
  }
  EXPECT_GT(encoded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vorelk_exchange
