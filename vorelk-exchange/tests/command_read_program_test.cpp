/*
 * Pins down assemble_host_command_read_program in three ways: exact words for fixed inputs, the
 * error for refused inputs, and agreement with assemble_host_to_tile_program on random inputs. The
 * fixed cases hold the whole layout in place, instructions and packet words alike. The random test
 * ties the head and the packet words to the other assembler, so the two cannot drift apart
 * unnoticed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "test_support.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

using test_support::HOST_PACKET;
using test_support::SEND_ERROR;
using Words = std::vector<std::uint32_t>;

// A send holds its base word from bit 3 up and its count less one from bit 21. For packet address
// 0x100 the two-word sends start at words 0x40 and 0x44, bytes 0x100 and 0x110, so they carry
// packet words 0 and 1, then the header at 4 and 5. The one-word send near the end starts at the
// destination: 0x50000 / 4 = 0x14000.
TEST(HostCommandReadProgram, ProgramWords) {
  struct Case {
    std::uint32_t packet_address, destination_address, host_offset;
    Words instructions, packet_words;
  };
  // The second header word is four times the host offset plus a length of 1 unit: 8192 gives
  // 0x8001 and 0x1FFFFFFC gives 0x7FFFFFF1. Packet address 0xFFFE8 is the highest accepted, as its
  // header takes words 0x3FFFE and 0x3FFFF, the last that 18 bits can name.
  const Case cases[] = {
      {0x100,
       0x50000,
       8192,
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x78200203, 0x78200223,
        0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
       {1, 0, 0, 0, 0xCC000200, 0x00008001}},
      {0x100,
       0x50000,
       0,
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x78200203, 0x78200223,
        0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
       {1, 0, 0, 0, 0xCC000200, 0x00000001}},
      {0x50160,
       0x53FE0,
       0x1FFFFFFC,
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
        0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A7FC3, 0x43A00000},
       {1, 0, 0, 0, 0xCC0003FF, 0x7FFFFFF1}},
      {0xFFFE8,
       0x50020,
       4,
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x783FFFD3, 0x783FFFF3,
        0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0043, 0x43A00000},
       {1, 0, 0, 0, 0xCC000201, 0x00000011}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "packet address 0x" << c.packet_address << ", destination 0x"
                 << c.destination_address << ", host offset 0x" << c.host_offset);
    EXPECT_EQ(
        assemble_host_command_read_program(c.packet_address, c.destination_address, c.host_offset),
        (TileToHostProgram{c.instructions, c.packet_words}));
  }
}

// Only the case with packet address 0x100000 and destination 0x54000 breaks a rule of each error,
// so it alone proves that the header is checked before the reach of the sends.
TEST(HostCommandReadProgram, RefusalsInOrder) {
  struct Case {
    const char* name;
    std::uint32_t packet_address, destination_address, host_offset;
    std::unexpected<ExchangeError> error;
  };
  // At 0xFFFF0 the first pair still fits, but the header would start at 0x100000. For 0xFFFFFFF0,
  // adding 16 wraps to 0 in 32 bits, so a test of that sum alone would accept it.
  const Case cases[] = {
      {"misaligned packet address", 0x104, 0x50000, 0, HOST_PACKET},
      {"misaligned before a bad destination", 0x104, 0x54000, 0, HOST_PACKET},
      {"destination past the window", 0x100, 0x54000, 0, HOST_PACKET},
      {"destination not 32-aligned", 0x100, 0x50004, 0, HOST_PACKET},
      {"destination below the window", 0x100, 0x4FFE0, 0, HOST_PACKET},
      {"host offset past a Short packet's reach", 0x100, 0x50000, 0x20000000, HOST_PACKET},
      {"host offset not a multiple of 4", 0x100, 0x50000, 2, HOST_PACKET},
      {"bad destination before the send limit", 0x100000, 0x54000, 0, HOST_PACKET},
      {"request pair past the send", 0xFFFF0, 0x50000, 0, SEND_ERROR},
      {"request pair at the send limit", 0xFFFF8, 0x50000, 0, SEND_ERROR},
      {"control pair past the send", 0x100000, 0x50000, 0, SEND_ERROR},
      {"packet address far past the send", 0xFFFFFFF0, 0x50000, 0, SEND_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        assemble_host_command_read_program(c.packet_address, c.destination_address, c.host_offset),
        c.error);
  }
}

// The command read program is the complete host-to-tile program of a 4-byte read into tile 0
// with a different tail: wherever both succeed, its first ten instruction words and its packet
// words are that program's.
TEST(HostCommandReadProgram, SharesItsHeadWithTheHostToTileProgram) {
  std::mt19937_64 rng(0x5EED0004);
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  int compared = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const std::uint32_t packet_address = 8 * pick(0, 0x20000);
    const std::uint32_t destination = 0x50000 + 32 * pick(0, 511);
    // Half the offsets span all 32 bits, of which an eighth lies below the 0x20000000 limit; the
    // others are the last 4 bytes before a multiple of 4096 and all lie below it. So about 9 in 16
    // of the 3000 rounds reach the comparison.
    const std::uint32_t host_offset =
        pick(0, 1) == 0 ? 4 * pick(0, 0x3FFFFFFF) : 4096 * pick(1, 0xFFFF) - 4;
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "packet address 0x" << packet_address << ", destination 0x"
                 << destination << ", host offset 0x" << host_offset);
    const auto command_read =
        assemble_host_command_read_program(packet_address, destination, host_offset);
    const auto host_to_tile =
        assemble_host_to_tile_program(0, destination, host_offset, 4, packet_address);
    if (!command_read || !host_to_tile) {
      continue;
    }
    ++compared;
    // The sizes are asserted, not expected, because the iterators ten words in would be invalid on
    // a shorter vector.
    ASSERT_EQ(command_read->instructions.size(), 14u);
    ASSERT_EQ(host_to_tile->instructions.size(), 11u);
    EXPECT_EQ(Words(command_read->instructions.begin(), command_read->instructions.begin() + 10),
              Words(host_to_tile->instructions.begin(), host_to_tile->instructions.begin() + 10));
    EXPECT_EQ(command_read->packet_words, host_to_tile->packet_words);
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace vorelk_exchange
