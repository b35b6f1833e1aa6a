/*
 * Pins the packing of host packet headers, from the parts up to whole headers. The host offset and
 * byte count choose a size class, which sets the unit that host_address_length packs them in,
 * while the tile number gives routing bits in both words. The last test calls the three builders
 * and checks that these parts meet an opcode and, where one is given, a tile address in the two
 * header words.
 */
#include "host_packet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "test_support.hpp"

namespace vorelk_exchange {
namespace {

using test_support::HOST_PACKET;

TEST(HostPacket, PacketSizeClasses) {
  struct Case {
    std::uint32_t host_offset, bytes;
    std::optional<HostPacketSize> size;  // nullopt: refused with HostPacket
  };
  // 60 bytes is the top of Short and 64 the bottom of Long. Alignment is judged by the class:
  // offset 4 is fine for 8 bytes and refused for 64. Offset 0xFFFFFFC0 with 64 bytes ends exactly
  // at 2^32, where a 32-bit sum would wrap to 0, and is still Long.
  const Case cases[] = {
      {0, 4, HostPacketSize::Short},
      {0, 60, HostPacketSize::Short},
      {0, 32, HostPacketSize::Short},
      {4, 8, HostPacketSize::Short},
      {0, 64, HostPacketSize::Long},
      {64, 1024, HostPacketSize::Long},
      {0xFFFFFFC0, 64, HostPacketSize::Long},
      {0, 62, std::nullopt},  // 61..63 fit neither class
      {0, 0, std::nullopt},
      {0, 1088, std::nullopt},
      {0, 1025, std::nullopt},
      {2, 8, std::nullopt},   // offset not a multiple of 4
      {0, 6, std::nullopt},   // count not a multiple of 4
      {4, 64, std::nullopt},  // 64 bytes never go Short, and offset 4 is not Long-aligned
      {32, 64, std::nullopt},
      {0, 96, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "host_packet_size(" << c.host_offset << ", " << c.bytes << ")");
    const auto size = host_packet_size(c.host_offset, c.bytes);
    if (c.size) {
      EXPECT_EQ(size, *c.size);
    } else {
      EXPECT_EQ(size, HOST_PACKET);
    }
  }
}

TEST(HostPacket, AddressLengthFitsThirtyOneBits) {
  // Offset and count are both divided by the unit of the class, and the offset goes above the low
  // four bits: 0x1FFFFFFC / 4 = 0x7FFFFFF, shifted to 0x7FFFFFF0, plus 1 unit.
  EXPECT_EQ(host_address_length(0x1FFFFFFC, 4, HostPacketSize::Short), 0x7FFFFFF1u);
  // One step further, 0x20000000 / 4 shifted by four is 0x80000000, which would reach bit 31,
  // where the routing word keeps the tile's lowest bit.
  EXPECT_EQ(host_address_length(0x20000000, 4, HostPacketSize::Short), HOST_PACKET);
  EXPECT_EQ(host_address_length(0x20000000, 64, HostPacketSize::Long), 0x08000001u);
  // 1024 / 64 = 16 does not fit in four bits and is stored as 0, while the 15 units of the next
  // check stay 0xF.
  EXPECT_EQ(host_address_length(0xFFFFFFC0, 1024, HostPacketSize::Long), 0x3FFFFFF0u);
  EXPECT_EQ(host_address_length(64, 960, HostPacketSize::Long), 0x1Fu);
}

TEST(HostPacket, TileMuxAndRouting) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t mux, word0, word1;
  };
  // The mux value is 0x600 plus the tile with bit 1 cleared, so tiles 0 and 2 share 0x600 and 4095
  // gives 0x600 + 0xFFD = 0x15FD. Word 0 holds the whole tile from bit 15, and word 1 repeats its
  // lowest bit in bit 31.
  const Case cases[] = {
      {0, 0x600, 0x00000000, 0x00000000},     {1, 0x601, 0x00008000, 0x80000000},
      {2, 0x600, 0x00010000, 0x00000000},     {3, 0x601, 0x00018000, 0x80000000},
      {4, 0x604, 0x00020000, 0x00000000},     {2048, 0xE00, 0x04000000, 0x00000000},
      {4095, 0x15FD, 0x07FF8000, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tile " << c.tile);
    EXPECT_TRUE(validate_host_tile(c.tile).has_value());
    EXPECT_EQ(host_tile_mux(c.tile), c.mux);
    EXPECT_EQ(host_route_word0(c.tile), c.word0);
    EXPECT_EQ(host_route_word1(c.tile), c.word1);
  }
  // 4096 is the first tile past twelve bits and 0xFFFF the largest that the type holds.
  for (const std::uint16_t tile : {std::uint16_t{4096}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(::testing::Message() << "tile " << tile);
    EXPECT_EQ(validate_host_tile(tile), HOST_PACKET);
    EXPECT_EQ(host_tile_mux(tile), HOST_PACKET);
  }
}

TEST(HostPacket, HeaderGoldenVectors) {
  enum class Kind { HostToTile, TileToHost, ZeroByteRead };
  struct Case {
    const char* name;
    Kind kind;
    std::uint16_t tile;
    // Tile-to-host rows leave tile_address unused, and zero-byte reads leave host_offset and bytes
    // unused; these stand at 0 there.
    std::uint32_t tile_address, host_offset, bytes;
    std::optional<HostPacketHeader> header;  // nullopt: refused with HostPacket
  };
  using K = Kind;
  // In the row for exchange address 511, (0x53FE0 - 0x50000) / 32 = 511 fills the low nine bits
  // beside the opcode's 0x200, hence 0x3FF. Only the start of a transfer is held to the window:
  // 1024 bytes from 0x53FC0 end at 0x543C0, past 0x54000, and are accepted.
  const Case cases[] = {
      {"host-to-tile Short", K::HostToTile, 0, 0x50000, 0, 4, {{0xCC000200, 0x00000001}}},
      {"host-to-tile Long of 16 units",
       K::HostToTile,
       1,
       0x53000,
       0x1000,
       1024,
       {{0xEC008380, 0x80000400}}},
      {"host-to-tile exchange address 511",
       K::HostToTile,
       0,
       0x53FE0,
       0,
       4,
       {{0xCC0003FF, 0x00000001}}},
      {"host-to-tile Long may run past the window",
       K::HostToTile,
       0,
       0x53FC0,
       0,
       1024,
       {{0xEC0003FE, 0x00000000}}},
      {"host-to-tile highest Short offset",
       K::HostToTile,
       0,
       0x50000,
       0x1FFFFFFC,
       4,
       {{0xCC000200, 0x7FFFFFF1}}},
      {"host-to-tile Short offset past 31 bits", K::HostToTile, 0, 0x50000, 0x20000000, 4,
       std::nullopt},
      {"host-to-tile Long at 512 MiB",
       K::HostToTile,
       0,
       0x50000,
       0x20000000,
       64,
       {{0xEC000200, 0x08000001}}},
      {"host-to-tile tile 2047", K::HostToTile, 2047, 0x50020, 0, 4, {{0xCFFF8201, 0x80000001}}},
      {"host-to-tile at the window end", K::HostToTile, 0, 0x54000, 0, 4, std::nullopt},
      {"host-to-tile not 32-aligned", K::HostToTile, 0, 0x50010, 0, 4, std::nullopt},
      {"host-to-tile below the window", K::HostToTile, 0, 0x4FFE0, 0, 4, std::nullopt},
      {"host-to-tile bad length", K::HostToTile, 0, 0x50000, 0, 62, std::nullopt},
      {"host-to-tile tile 4096", K::HostToTile, 4096, 0x50000, 0, 4, std::nullopt},
      // Tile bit 11 would land on opcode bit 26 and route to tile 0.
      {"host-to-tile tile 2048", K::HostToTile, 2048, 0x50000, 0, 4, std::nullopt},
      {"host-to-tile tile 4095", K::HostToTile, 4095, 0x50000, 0, 4, std::nullopt},
      {"tile-to-host Long", K::TileToHost, 3, 0, 64, 256, {{0xA0018000, 0x80000014}}},
      {"tile-to-host Short", K::TileToHost, 5, 0, 128, 60, {{0x80028000, 0x8000020F}}},
      {"tile-to-host tile 4095 Long of 16 units",
       K::TileToHost,
       4095,
       0,
       0,
       1024,
       {{0xA7FF8000, 0x80000000}}},
      {"tile-to-host tile 2048", K::TileToHost, 2048, 0, 0, 4, {{0x84000000, 0x00000001}}},
      {"tile-to-host tile 4096", K::TileToHost, 4096, 0, 0, 4, std::nullopt},
      {"tile-to-host bad length", K::TileToHost, 0, 0, 0, 1088, std::nullopt},
      {"tile-to-host Short offset past 31 bits", K::TileToHost, 0, 0, 0x20000000, 8, std::nullopt},
      {"zero-byte read", K::ZeroByteRead, 0, 0x50020, 0, 0, {{0xCC000201, 0x00000000}}},
      {"zero-byte read odd tile", K::ZeroByteRead, 1, 0x50000, 0, 0, {{0xCC008200, 0x80000000}}},
      {"zero-byte read tile 2047",
       K::ZeroByteRead,
       2047,
       0x53FE0,
       0,
       0,
       {{0xCFFF83FF, 0x80000000}}},
      {"zero-byte read tile 2048", K::ZeroByteRead, 2048, 0x50020, 0, 0, std::nullopt},
      {"zero-byte read tile 4096", K::ZeroByteRead, 4096, 0x50020, 0, 0, std::nullopt},
      {"zero-byte read at the window end", K::ZeroByteRead, 0, 0x54000, 0, 0, std::nullopt},
      {"zero-byte read not 32-aligned", K::ZeroByteRead, 0, 0x50004, 0, 0, std::nullopt},
      {"zero-byte read below the window", K::ZeroByteRead, 0, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a refusal, so a row that reached no builder would fail if it expects a header.
    std::expected<HostPacketHeader, ExchangeError> header = HOST_PACKET;
    switch (c.kind) {
      case K::HostToTile:
        header = host_to_tile_packet(c.tile, c.tile_address, c.host_offset, c.bytes);
        break;
      case K::TileToHost:
        header = tile_to_host_packet(c.tile, c.host_offset, c.bytes);
        break;
      case K::ZeroByteRead:
        header = zero_byte_read_packet(c.tile, c.tile_address);
        break;
    }
    if (c.header) {
      // The words are read through the result below, which is undefined for a refusal, so the test
      // stops here first.
      ASSERT_TRUE(header.has_value()) << header.error();
      EXPECT_EQ(header->word0, c.header->word0);
      EXPECT_EQ(header->word1, c.header->word1);
    } else {
      EXPECT_EQ(header, HOST_PACKET);
    }
  }
}

}  // namespace
}  // namespace vorelk_exchange
