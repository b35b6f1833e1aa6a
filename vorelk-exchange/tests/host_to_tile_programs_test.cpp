/*
 * Pins the words of the three host-to-tile assemblers and the errors they give for bad arguments.
 * The coordinator program sends a control pair, {1, 0}, and the receiver program sends the packet
 * header. The complete program sends both, with the header pair 16 bytes after the control pair,
 * so its packet address has a lower limit than that of the other two.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_support.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

using test_support::HOST_PACKET;
using test_support::outcome;
using test_support::SEND_ERROR;
using Words = std::vector<std::uint32_t>;

TEST(HostToTilePrograms, CoordinatorProgramWords) {
  EXPECT_EQ(
      assemble_host_to_tile_coordinator_program(0x100),
      (TileToHostProgram{{0x19800600, 0x438080A0, 0x4180000F, 0x78200203, 0x43A00000}, {1, 0}}));
  // Base word 0x3FFFE, the last pair a send reaches.
  EXPECT_EQ(
      assemble_host_to_tile_coordinator_program(0xFFFF8),
      (TileToHostProgram{{0x19800600, 0x438080A0, 0x4180000F, 0x783FFFF3, 0x43A00000}, {1, 0}}));
}

// Tile 5, 256 bytes from host offset 64 into 0x53000: one Long packet.
TEST(HostToTilePrograms, CompleteAndReceiverProgramWords) {
  // Tile 5 gives 5 << 15 = 0x28000 in word 0 and sets bit 31 of word 1, whose 0x14 is offset 64 /
  // 64 = 1 above the four bits that hold 256 / 64 = 4 units.
  const Words header = {0xEC028380, 0x80000014};
  // A send holds the packet address as a word index: 0x100 / 4 = 0x40, shifted by 3 to 0x200. The
  // second send starts at 0x110, the fifth packet word, giving 0x220. The 0x40 in 0x19800040 is
  // the 256 bytes counted in words.
  EXPECT_EQ(
      assemble_host_to_tile_program(5, 0x53000, 64, 256, 0x100),
      (TileToHostProgram{{0x19800605, 0x438080A0, 0x4180000F, 0x19800040, 0x438080A6, 0x78200203,
                          0x78200223, 0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
                         {1, 0, 0, 0, header[0], header[1]}}));
  // Only the header is stored, so the one send starts at the packet address itself.
  EXPECT_EQ(
      assemble_host_to_tile_receiver_program(5, 0x53000, 64, 256, 0x100),
      (TileToHostProgram{{0x40C00001, 0x41800001, 0x19800605, 0x438080A0, 0x19800040, 0x438080A6,
                          0x78200203, 0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
                         header}));
  // A 4-byte Short packet at the highest packet address the complete program accepts.
  EXPECT_EQ(
      assemble_host_to_tile_program(0, 0x50020, 8, 4, 0xFFFE8),
      (TileToHostProgram{{0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x783FFFD3,
                          0x783FFFF3, 0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
                         {1, 0, 0, 0, 0xCC000201, 0x00000021}}));
}

// Tiles 0 and 2 share the mux value 0x600 and are both even, so only word 0 of the header differs,
// by 2 << 15 = 0x10000.
TEST(HostToTilePrograms, TilesSharingAMuxDifferOnlyInTheHeader) {
  const auto tile0 = assemble_host_to_tile_program(0, 0x50000, 0, 64, 0x200);
  const auto tile2 = assemble_host_to_tile_program(2, 0x50000, 0, 64, 0x200);
  ASSERT_TRUE(tile0.has_value());
  ASSERT_TRUE(tile2.has_value());
  EXPECT_EQ(tile0->instructions, tile2->instructions);
  EXPECT_EQ(tile0->packet_words, (Words{1, 0, 0, 0, 0xEC000200, 0x00000001}));
  EXPECT_EQ(tile2->packet_words, (Words{1, 0, 0, 0, 0xEC010200, 0x00000001}));
}

TEST(HostToTilePrograms, Refusals) {
  struct Case {
    const char* name;
    std::uint16_t tile;
    std::uint32_t tile_address, host_offset, bytes, packet_address;
    std::expected<void, ExchangeError> complete, receiver, coordinator;
  };
  const std::expected<void, ExchangeError> ok;
  // The transfer and the alignment are judged before the reach of a send, so a row that fails both
  // ways gives HOST_PACKET; the coordinator takes no transfer and reports the send. At 0xFFFF8 a
  // single pair still fits, but the complete program's header pair would start at 0x100008.
  // 0xFFFFFFF0 + 16 wraps to 0 in 32 bits and must not pass for a low address.
  const Case cases[] = {
      {"two packets across a page", 0, 0x50000, 4064, 64, 0x100, HOST_PACKET, HOST_PACKET, ok},
      {"two Long packets", 0, 0x50000, 0, 2048, 0x100, HOST_PACKET, HOST_PACKET, ok},
      {"misaligned packet address", 0, 0x50000, 0, 64, 0x104, HOST_PACKET, HOST_PACKET,
       HOST_PACKET},
      {"refused transfer before a packet address past the send", 0, 0x50000, 0, 0, 0x100000,
       HOST_PACKET, HOST_PACKET, SEND_ERROR},
      {"tile above 2047", 2048, 0x50000, 0, 64, 0x100, HOST_PACKET, HOST_PACKET, ok},
      {"tile above 4095", 4096, 0x50000, 0, 64, 0x100, HOST_PACKET, HOST_PACKET, ok},
      {"misaligned and past the send", 0, 0x50000, 0, 64, 0x100004, HOST_PACKET, HOST_PACKET,
       HOST_PACKET},
      {"header pair past the send", 0, 0x50000, 0, 64, 0xFFFF8, SEND_ERROR, ok, ok},
      {"control pair past the send", 0, 0x50000, 0, 64, 0x100000, SEND_ERROR, SEND_ERROR,
       SEND_ERROR},
      {"packet address far past the send", 0, 0x50000, 0, 64, 0xFFFFFFF0, SEND_ERROR, SEND_ERROR,
       SEND_ERROR},
      {"two packets before a packet address past the send", 0, 0x50000, 4064, 64, 0x100000,
       HOST_PACKET, HOST_PACKET, SEND_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(assemble_host_to_tile_program(c.tile, c.tile_address, c.host_offset, c.bytes,
                                                    c.packet_address)),
              c.complete);
    EXPECT_EQ(outcome(assemble_host_to_tile_receiver_program(c.tile, c.tile_address, c.host_offset,
                                                             c.bytes, c.packet_address)),
              c.receiver);
    EXPECT_EQ(outcome(assemble_host_to_tile_coordinator_program(c.packet_address)), c.coordinator);
  }
}

}  // namespace
}  // namespace vorelk_exchange
