/*
 * Checks that decoding is the exact inverse of encoding, for instruction words and for two-word
 * host packet headers. For both, a golden table fixes the bit layout, a second test decodes what
 * the encoders produce from random operands, and a third feeds in damaged or random bits and
 * demands that whatever is recognised encodes back to the same bits. Together the last two show
 * that the decoder accepts neither too little nor too much. The remaining tests decode whole
 * assembled programs and fix the text of the formatters.
 */
#include "vorelk/exchange/decode.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edge_arguments.hpp"
#include "instruction_words.hpp"
#include "test_support.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

using test_support::HeaderArguments;
using test_support::HOST_PACKET;
using test_support::WordsNearFormats;
using Kind = HostPacketKind;
using Size = HostPacketSize;

// A fixed seed makes a failure repeatable with the same standard library. Another library may draw
// other values, because the standard leaves the algorithm of uniform_int_distribution open.
constexpr std::uint64_t SEED = 0x5EED'DEC0DE;

// ---- Instruction words -------------------------------------------------------------------

TEST(DecodeInstruction, GoldenWords) {
  // Each row is one word and its operands. In 0x782A0003, bits 21 to 26 hold 1, the count less
  // one, bits 3 to 20 hold 0x14000, the base word, and bits 0 to 2 hold the direction 3. In
  // 0x19800640 the register 8 sits in bits 20 to 23 and the immediate 0x640 below it.
  struct Case {
    std::uint32_t word;
    Instruction instruction;
  };
  using Unknown = UnknownInstruction;
  // Most formats appear with their operands all zero and all one, next to words just outside. Thus
  // 0x438080FF is the last put-special word, and 0x43808100, where a ninth operand bit would be
  // needed, must be Unknown. The fixed words have no operands, so one changed bit, as in
  // 0x43A00001, makes them Unknown.
  const Case cases[] = {
      {0x78000000, SendInstruction{0, 0, 0}},
      {0x7FFFFFFF, SendInstruction{63, 0x3FFFF, 7}},
      {0x782A0003, SendInstruction{1, 0x14000, 3}},
      {0x77FFFFFF, Unknown{0x77FFFFFF}},  // just below the send range
      {0x80000000, Unknown{0x80000000}},  // just above it
      {0x43808000, PutSpecialFromM8Instruction{0}},
      {0x438080A6, PutSpecialFromM8Instruction{166}},
      {0x438080FF, PutSpecialFromM8Instruction{255}},
      {0x43808100, Unknown{0x43808100}},
      {0x19000000, SetImmediateInstruction{0, 0}},
      {0x19800640, SetImmediateInstruction{8, 0x640}},
      {0x19FFFFFF, SetImmediateInstruction{15, 0xFFFFF}},
      {0x18FFFFFF, Unknown{0x18FFFFFF}},
      {0x1A000000, Unknown{0x1A000000}},
      {0x40C00000, SansInstruction{0}},
      {0x40C000FF, SansInstruction{255}},
      {0x40C00100, Unknown{0x40C00100}},
      {0x40A00000, DelayInstruction{0}},
      {0x40A00048, DelayInstruction{72}},
      {0x40A7FFFF, DelayInstruction{0x7FFFF}},
      {0x40A80000, Unknown{0x40A80000}},  // bit 19 belongs to the opcode
      {0x409FFFFF, Unknown{0x409FFFFF}},
      {0x4180000F, FixedInstruction{FixedWord::AfterCoordinatorMux}},
      {0x41800001, FixedInstruction{FixedWord::AfterOpeningSans}},
      {0x41800000, FixedInstruction{FixedWord::AfterHeaderSends}},
      {0x41800003, FixedInstruction{FixedWord::BeforeCommandDelay}},
      {0x43A00000, FixedInstruction{FixedWord::ProgramEnd}},
      {0x41800002, Unknown{0x41800002}},
      {0x43A00001, Unknown{0x43A00001}},
      {0x00000000, Unknown{0x00000000}},
      {0xFFFFFFFF, Unknown{0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << c.word);
    EXPECT_EQ(decode_instruction(c.word), c.instruction);
  }
}

TEST(DecodeInstruction, EveryEncodedWordDecodesToItsOperands) {
  std::mt19937_64 rng(SEED);
  // The bound is exclusive and must be at least 1: a bound of 0 would wrap to 0xFFFFFFFF in the
  // subtraction. Each bound used here is a power of two that fills its field exactly, such as 64
  // for the 6 bits of the count.
  const auto below = [&rng](std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(rng);
  };
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t count_minus_one = below(64);
    const std::uint32_t direction = below(8);
    const std::uint32_t base_word = below(1u << 18);
    // encode_send takes the direction before the base word, while SendInstruction lists the base
    // word before the direction. Swapping them would still compile, as all three are 32-bit
    // integers.
    const auto send = encode_send(count_minus_one, direction, base_word);
    ASSERT_TRUE(send.has_value());
    EXPECT_EQ(decode_instruction(*send),
              (Instruction{SendInstruction{count_minus_one, base_word, direction}}));

    const auto general_register = static_cast<std::uint8_t>(below(16));
    const std::uint32_t immediate = below(1u << 20);
    EXPECT_EQ(decode_instruction(setzi_m(general_register, immediate)),
              (Instruction{SetImmediateInstruction{general_register, immediate}}));

    const auto byte = static_cast<std::uint8_t>(below(256));
    EXPECT_EQ(decode_instruction(put_special_from_m8(byte)),
              Instruction{PutSpecialFromM8Instruction{byte}});
    EXPECT_EQ(decode_instruction(sans(byte)), Instruction{SansInstruction{byte}});

    const std::uint32_t cycles = below(1u << 19);
    EXPECT_EQ(decode_instruction(delay(cycles)), Instruction{DelayInstruction{cycles}});
  }
}

// Words of every format with random operands, some with one or two bits flipped, and wholly
// random words: whatever a word decodes to, encode_instruction gives the word back, so only
// words that an encoder produces are recognised, and every other is Unknown.
TEST(DecodeInstruction, KnownWordsAreExactlyWhatTheEncodersProduce) {
  WordsNearFormats words(SEED);
  int known = 0;
  int unknown = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t word = words.next();
    const Instruction instruction = decode_instruction(word);
    // This would also pass for a decoder that called every word Unknown, since an Unknown carries
    // its whole word. The test above rules that out by requiring valid words to decode to their
    // operands.
    EXPECT_EQ(encode_instruction(instruction), word) << ::testing::PrintToString(instruction);
    if (std::holds_alternative<UnknownInstruction>(instruction)) {
      // An unrecognised word must be kept unchanged, with no bits masked off, or it could not be
      // encoded again.
      EXPECT_EQ(instruction, Instruction{UnknownInstruction{word}});
      ++unknown;
    } else {
      ++known;
    }
  }
  // Both outcomes occur, so neither half of the property holds vacuously.
  EXPECT_GT(known, 0);
  EXPECT_GT(unknown, 0);
}

// ---- Host packet headers -----------------------------------------------------------------

// A decoded header names exactly what encode_host_packet_header needs to give the same two words
// back; the fields that the header encoder of its kind does not take have their fixed values.
void expect_reencodes(const HostPacketHeader& header, const DecodedHostPacketHeader& decoded) {
  // Puts the decoded fields in the failure message, since the callers trace only the arguments or
  // the raw words.
  SCOPED_TRACE(::testing::PrintToString(decoded));
  EXPECT_EQ(encode_host_packet_header(decoded), header);
  if (decoded.kind == Kind::TileToHost) {
    EXPECT_EQ(decoded.tile_address, 0u);
  }
  if (decoded.kind == Kind::ZeroByteRead) {
    EXPECT_EQ(decoded.size, Size::Short);
    EXPECT_EQ(decoded.host_offset, 0u);
    EXPECT_EQ(decoded.bytes, 0u);
  }
}

// Word 0 holds the tile from bit 15 up and, for reads, the address as (address - 0x50000) / 32 in
// its low 9 bits. So 0xEC008380 names tile 1 and 0x180 * 32 + 0x50000 = 0x53000. Bit 29 marks a
// Long packet. Bit 26 is always set in a read, but is the top tile bit in a write, which is why
// only writes reach tiles 2048 to 4095.
TEST(DecodeHostPacketHeader, GoldenHeaders) {
  struct Case {
    const char* name;
    HostPacketHeader header;
    // An optional rather than an expected, because there is only one possible refusal and the
    // table then needs no error value.
    std::optional<DecodedHostPacketHeader> decoded;  // nullopt: refused with HostPacket
  };
  // Word 1 holds the length in its low 4 bits, in units of 4 bytes for Short and 64 for Long, with
  // the offset above it and the tile's lowest bit in bit 31. A Long length of 0 means 16 units, so
  // 0x80000400 is 1024 bytes at offset 0x1000. A Short length of 0 is valid only for a read at
  // offset 0, the zero-byte read. Bit 31 follows whether the tile number is odd, not its count of
  // set bits: tile 5 has two, yet sets it. A Long header with bit 30 set would name an offset of
  // 2^32 or more and is refused.
  const Case cases[] = {
      {"host-to-tile Short",
       {0xCC000200, 0x00000001},
       {{Kind::HostToTile, Size::Short, 0, 0x50000, 0, 4}}},
      {"host-to-tile Long of 16 units",
       {0xEC008380, 0x80000400},
       {{Kind::HostToTile, Size::Long, 1, 0x53000, 0x1000, 1024}}},
      {"host-to-tile every field at its top",
       {0xCFFF83FF, 0xFFFFFFFF},
       {{Kind::HostToTile, Size::Short, 2047, 0x53FE0, 0x1FFFFFFC, 60}}},
      {"host-to-tile highest Long offset",
       {0xEC000200, 0x3FFFFFF0},
       {{Kind::HostToTile, Size::Long, 0, 0x50000, 0xFFFFFFC0, 1024}}},
      {"Long read with word1 0 is a full packet, not a zero-byte read",
       {0xEC000200, 0x00000000},
       {{Kind::HostToTile, Size::Long, 0, 0x50000, 0, 1024}}},
      {"zero-byte read",
       {0xCC000201, 0x00000000},
       {{Kind::ZeroByteRead, Size::Short, 0, 0x50020, 0, 0}}},
      {"zero-byte read tile 2047",
       {0xCFFF83FF, 0x80000000},
       {{Kind::ZeroByteRead, Size::Short, 2047, 0x53FE0, 0, 0}}},
      {"tile-to-host Short",
       {0x80028000, 0x8000020F},
       {{Kind::TileToHost, Size::Short, 5, 0, 0x80, 60}}},
      {"tile-to-host tile 2048",
       {0x84000000, 0x00000001},
       {{Kind::TileToHost, Size::Short, 2048, 0, 0, 4}}},
      {"tile-to-host tile 4095 Long of 16 units",
       {0xA7FF8000, 0x80000000},
       {{Kind::TileToHost, Size::Long, 4095, 0, 0, 1024}}},
      {"tile-to-host highest Long offset, 15 units",
       {0xA0000000, 0x3FFFFFFF},
       {{Kind::TileToHost, Size::Long, 0, 0, 0xFFFFFFC0, 960}}},
      {"Short offset with word1 bit 30 set",
       {0x80000000, 0x40000001},
       {{Kind::TileToHost, Size::Short, 0, 0, 0x10000000, 4}}},

      {"read with bit 31 clear", {0x4C000200, 0x00000001}, std::nullopt},
      {"read with bit 28 set", {0xDC000200, 0x00000001}, std::nullopt},
      {"read with bit 27 clear", {0xC4000200, 0x00000001}, std::nullopt},
      {"read with bit 26 clear", {0xC8000200, 0x00000001}, std::nullopt},
      {"read with bit 14 set", {0xCC004200, 0x00000001}, std::nullopt},
      {"read with bit 10 set", {0xCC000600, 0x00000001}, std::nullopt},
      {"read with bit 9 clear", {0xCC000000, 0x00000001}, std::nullopt},
      {"write with bit 28 set", {0x90000000, 0x00000001}, std::nullopt},
      {"write with bit 27 set", {0x88000000, 0x00000001}, std::nullopt},
      {"write with bit 14 set", {0x80004000, 0x00000001}, std::nullopt},
      {"write with an exchange address", {0x80000200, 0x00000001}, std::nullopt},
      {"write with bit 0 set", {0x80000001, 0x00000001}, std::nullopt},
      {"parity set for an even tile", {0xCC000200, 0x80000001}, std::nullopt},
      {"parity clear for an odd tile", {0xCC008200, 0x00000001}, std::nullopt},
      {"parity clear for odd tile 2049", {0x84008000, 0x00000001}, std::nullopt},
      {"zero-byte read with parity clear for an odd tile", {0xCC008200, 0x00000000}, std::nullopt},
      {"Short read of length 0 at an offset", {0xCC000200, 0x00000010}, std::nullopt},
      {"Short read of length 0 at offset 0x10000000", {0xCC000200, 0x40000000}, std::nullopt},
      {"Short write of length 0", {0x80000000, 0x00000000}, std::nullopt},
      {"Short write of length 0 at an offset", {0x80000000, 0x00000010}, std::nullopt},
      {"Long read at 2^32", {0xEC000200, 0x40000001}, std::nullopt},
      {"Long write at 2^32", {0xA0000000, 0x40000000}, std::nullopt},
      {"Long write at the top of word1", {0xA0000000, 0x7FFFFFFF}, std::nullopt},
      {"all zero", {0x00000000, 0x00000000}, std::nullopt},
      {"all ones", {0xFFFFFFFF, 0xFFFFFFFF}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_host_packet_header(c.header);
    // Comparing the expected itself, not its content, lets an unforeseen refusal or acceptance
    // fail as a plain mismatch, with no dereference of a missing value.
    if (c.decoded) {
      EXPECT_EQ(decoded, *c.decoded);
    } else {
      EXPECT_EQ(decoded, HOST_PACKET);
    }
  }
}

TEST(DecodeHostPacketHeader, EveryEncodedHeaderDecodesToItsArguments) {
  HeaderArguments arguments(SEED);
  // Collects the kinds and sizes that were really compared, so that the skipping of refused
  // arguments below cannot hide a whole class.
  std::set<std::pair<Kind, Size>> seen;
  for (int i = 0; i < 5000; ++i) {
    const std::uint16_t tile = arguments.tile();
    const std::uint32_t tile_address = arguments.tile_address();
    const std::uint32_t bytes = arguments.bytes();
    // Drawn after the byte count, because the offset is rounded down to the unit of that count: 4
    // up to 60 bytes, 64 above.
    const std::uint32_t host_offset = arguments.host_offset(bytes);
    // The generator gives 4 to 60 or 64 to 1024 bytes, so no count falls between the two classes
    // and 60 is a clean boundary.
    const Size size = bytes <= 60 ? Size::Short : Size::Long;
    SCOPED_TRACE(::testing::Message()
                 << "tile " << tile << std::hex << ", tile address 0x" << tile_address
                 << ", host offset 0x" << host_offset << std::dec << ", " << bytes << " bytes");

    // The same arguments go to all three encoders. Some refusals are expected: the two read kinds
    // take no tile above 2047, and a Short packet cannot reach offset 0x20000000. Such entries are
    // skipped.
    const std::pair<Kind, std::expected<HostPacketHeader, ExchangeError>> encoded[] = {
        {Kind::HostToTile, host_to_tile_packet(tile, tile_address, host_offset, bytes)},
        {Kind::TileToHost, tile_to_host_packet(tile, host_offset, bytes)},
        {Kind::ZeroByteRead, zero_byte_read_packet(tile, tile_address)},
    };
    for (const auto& [kind, header] : encoded) {
      if (!header) {
        continue;
      }
      const auto decoded = decode_host_packet_header(*header);
      ASSERT_TRUE(decoded.has_value()) << ::testing::PrintToString(*header);
      DecodedHostPacketHeader expected{kind, size, tile, tile_address, host_offset, bytes};
      // The arguments an encoder did not take cannot come back from its header, so the expected
      // value is set to what the decoder gives instead: no tile address for a write, and Short
      // with offset and length 0 for a zero-byte read.
      if (kind == Kind::TileToHost) {
        expected.tile_address = 0;
      } else if (kind == Kind::ZeroByteRead) {
        expected = {kind, Size::Short, tile, tile_address, 0, 0};
      }
      EXPECT_EQ(*decoded, expected);
      expect_reencodes(*header, *decoded);
      seen.emplace(kind, decoded->size);
    }
  }
  // Two sizes for reads, two for writes and one for zero-byte reads: 2 + 2 + 1.
  EXPECT_EQ(seen.size(), 5u);  // every kind in every size class it has
}

// Headers of the encoders with one to three bits flipped, and wholly random pairs: whatever the
// decoder accepts, encode_host_packet_header gives back unchanged. With the test above, the
// decoder accepts exactly the headers that the encoders produce.
TEST(DecodeHostPacketHeader, AcceptedHeadersAreExactlyWhatTheEncodersProduce) {
  HeaderArguments arguments(SEED + 1);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 30000; ++i) {
    // Up to three bits are flipped, and in about a quarter of the draws none, so valid headers
    // turn up regularly. A flip can also give another valid header: bit 0 of word 0 in a read
    // moves its address by 32 bytes. Flipping bit 15 alone changes whether the tile is odd without
    // changing bit 31 of word 1, so the result must be refused.
    const std::optional<HostPacketHeader> near = arguments.header_near_encoders();
    if (!near) {
      continue;
    }
    const HostPacketHeader header = *near;
    const auto decoded = decode_host_packet_header(header);
    if (!decoded) {
      // Every refusal must carry this one error, whichever bit caused it.
      EXPECT_EQ(decoded, HOST_PACKET);
      ++refused;
      continue;
    }
    ++accepted;
    SCOPED_TRACE(::testing::PrintToString(header));
    expect_reencodes(header, *decoded);
  }
  // Without these counts the test would pass even if the loop never reached one of the two
  // branches.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// ---- Assembled programs ------------------------------------------------------------------

// Every instruction the program assemblers emit is one the decoder knows, the last one ends
// the program, and the headers among the packet words read back as the transfer asked for.
TEST(DecodeAssembledPrograms, InstructionsAndHeadersReadBack) {
  struct Case {
    const char* name;
    std::expected<TileToHostProgram, ExchangeError> program;
    // Each index is that of a header's first word; its second word follows directly.
    std::vector<std::pair<std::size_t, DecodedHostPacketHeader>> headers;  // word index, fields
  };
  // The write program puts its header at word 0 and a zero-byte read at word 2. The two read
  // programs have four other words first, so their header is at 4. A transfer of 256 bytes is 4
  // units of 64 and so Long, while the 4-byte command read is Short and goes to tile 0.
  const Case cases[] = {
      {"tile-to-host",
       assemble_tile_to_host_program(5, 0x53000, 64, 256, 0x100, 0x50020),
       {{0, {Kind::TileToHost, Size::Long, 5, 0, 64, 256}},
        {2, {Kind::ZeroByteRead, Size::Short, 5, 0x50020, 0, 0}}}},
      {"host-to-tile",
       assemble_host_to_tile_program(5, 0x53000, 64, 256, 0x100),
       {{4, {Kind::HostToTile, Size::Long, 5, 0x53000, 64, 256}}}},
      {"command read",
       assemble_host_command_read_program(0x100, 0x50000, 8192),
       {{4, {Kind::HostToTile, Size::Short, 0, 0x50000, 8192, 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asserted because the lines below read the program, which does not exist if assembly failed.
    ASSERT_TRUE(c.program.has_value()) << c.program.error();
    const std::vector<std::uint32_t>& words = c.program->instructions;
    for (const std::uint32_t word : words) {
      EXPECT_FALSE(std::holds_alternative<UnknownInstruction>(decode_instruction(word)))
          << std::hex << "0x" << word;
    }
    // Must come before back(), which is undefined on an empty vector.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(decode_instruction(words.back()),
              Instruction{FixedInstruction{FixedWord::ProgramEnd}});

    const std::vector<std::uint32_t>& packet = c.program->packet_words;
    for (const auto& [index, header] : c.headers) {
      // Both words of the header have to lie inside the packet words before they are read.
      ASSERT_LT(index + 1, packet.size());
      EXPECT_EQ(decode_host_packet_header({packet[index], packet[index + 1]}), header);
    }
  }
}

// ---- Text --------------------------------------------------------------------------------

TEST(FormatDecoded, GoldenLines) {
  struct InstructionCase {
    Instruction instruction;
    const char* line;
  };
  // The count is stored less one, so a stored 1 prints as 2 words and a stored 0 as the singular 1
  // word. The base is printed as a word index, not a byte address: 0x1402c is byte 0x500b0. Delays
  // use the singular for exactly 1, so 0 prints as cycles. A FixedWord value without a name prints
  // as its bare word.
  const InstructionCase instructions[] = {
      {SendInstruction{1, 0x1402C, 3}, "send 2 words from word 0x1402c towards 3"},
      {SendInstruction{0, 0, 0}, "send 1 word from word 0x0 towards 0"},
      {SendInstruction{63, 0x3FFFF, 7}, "send 64 words from word 0x3ffff towards 7"},
      {PutSpecialFromM8Instruction{160}, "put m8 into special register 160"},
      {SetImmediateInstruction{8, 0x640}, "set m8 to 0x640"},
      {SetImmediateInstruction{15, 0xFFFFF}, "set m15 to 0xfffff"},
      {SansInstruction{1}, "sans 1"},
      {DelayInstruction{72}, "delay 72 cycles"},
      {DelayInstruction{1}, "delay 1 cycle"},
      {DelayInstruction{0}, "delay 0 cycles"},
      {FixedInstruction{FixedWord::AfterCoordinatorMux}, "fixed after-coordinator-mux 0x4180000f"},
      {FixedInstruction{FixedWord::AfterOpeningSans}, "fixed after-opening-sans 0x41800001"},
      {FixedInstruction{FixedWord::AfterHeaderSends}, "fixed after-header-sends 0x41800000"},
      {FixedInstruction{FixedWord::BeforeCommandDelay}, "fixed before-command-delay 0x41800003"},
      {FixedInstruction{FixedWord::ProgramEnd}, "fixed program-end 0x43a00000"},
      {FixedInstruction{static_cast<FixedWord>(0x41800002)}, "fixed 0x41800002"},
      {UnknownInstruction{0x12345678}, "unknown 0x12345678"},
  };
  for (const InstructionCase& c : instructions) {
    EXPECT_EQ(format_instruction(c.instruction), c.line);
  }

  struct HeaderCase {
    DecodedHostPacketHeader header;
    const char* line;
  };
  // Fields that a kind does not use are left out of its line: a write shows no tile address, and a
  // zero-byte read shows no size, host offset or byte count.
  const HeaderCase headers[] = {
      {{Kind::HostToTile, Size::Short, 0, 0x50000, 0x2000, 4},
       "host-to-tile short tile 0 to 0x50000 host 0x2000 4 bytes"},
      {{Kind::HostToTile, Size::Long, 2047, 0x53FE0, 0xFFFFFFC0, 1024},
       "host-to-tile long tile 2047 to 0x53fe0 host 0xffffffc0 1024 bytes"},
      {{Kind::TileToHost, Size::Long, 5, 0, 0x40, 256},
       "tile-to-host long tile 5 host 0x40 256 bytes"},
      {{Kind::ZeroByteRead, Size::Short, 0, 0x50020, 0, 0}, "zero-byte read tile 0 to 0x50020"},
  };
  for (const HeaderCase& c : headers) {
    EXPECT_EQ(format_header(c.header), c.line);
  }
}

}  // namespace
}  // namespace vorelk_exchange
