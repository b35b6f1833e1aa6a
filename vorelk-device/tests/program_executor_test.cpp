// One program at a time on the virtual device: what the assembled programs of each kind deliver,
// and the fault each hand-altered program stops with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "device_test_support.hpp"

namespace vorelk_device {
namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using test_support::Bytes;

constexpr std::uint32_t PACKET_ADDRESS = rt::HOST_PACKET_ADDRESS;

ex::TileToHostProgram assemble(const rt::HostTransfer& transfer,
                               rt::HostProgramRole role = rt::HostProgramRole::Complete) {
  auto program = rt::assemble_host_program(transfer, role, PACKET_ADDRESS, rt::HOST_COMMAND_ADDRESS,
                                           rt::HOST_ZERO_READ_ADDRESS);
  EXPECT_TRUE(program.has_value());
  return *program;
}

Bytes tile_bytes(const DeviceMemory& tiles, std::uint16_t tile, std::uint32_t address,
                 std::size_t size) {
  Bytes bytes(size);
  tiles.read(tile, address, bytes);
  return bytes;
}

Bytes pattern_bytes(std::uint16_t tile, std::uint32_t address, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = std::byte{pattern_byte(tile, static_cast<std::uint32_t>(address + i))};
  }
  return bytes;
}

// A device with pattern-filled tiles and two pages of host memory.
struct Device {
  DeviceMemory tiles{TileFill::pattern()};
  Bytes host = Bytes(2 * 4096);

  std::expected<ProgramTrace, DeviceError> run(const ex::TileToHostProgram& program,
                                               std::uint16_t tile,
                                               std::uint32_t packet_address = PACKET_ADDRESS) {
    return execute_program(program, ProgramPlacement{tile, packet_address}, tiles, host);
  }
};

// The tile-to-host program of 256 bytes from tile 5 reads them out of the tile's memory into host
// memory after its xreq pair, and closes with a zero-byte read; its packet words stay in tile
// memory where it was placed.
TEST(ExecuteProgram, ToHostProgramDeliversTileBytesToItsHostRange) {
  Device device;
  const rt::HostTransfer transfer{rt::HostDirection::ToHost, 5, 0x53000, 64, 256};
  const auto program = assemble(transfer);
  const auto trace = device.run(program, 5);
  ASSERT_TRUE(trace.has_value()) << trace.error().message();

  EXPECT_EQ(Bytes(device.host.begin() + 64, device.host.begin() + 320),
            pattern_bytes(5, 0x53000, 256));
  EXPECT_TRUE(std::all_of(device.host.begin(), device.host.begin() + 64,
                          [](std::byte b) { return b == std::byte{0}; }));
  EXPECT_TRUE(std::all_of(device.host.begin() + 320, device.host.end(),
                          [](std::byte b) { return b == std::byte{0}; }));
  for (std::size_t k = 0; k < program.packet_words.size(); ++k) {
    EXPECT_EQ(device.tiles.tile(5).read_word(static_cast<std::uint32_t>(PACKET_ADDRESS + 4 * k)),
              program.packet_words[k]);
  }
  EXPECT_EQ(trace->instructions, program.instructions.size());
  EXPECT_EQ(trace->sends, 4u);  // xreq pair, header, 64 data words, close header
  EXPECT_EQ(trace->words_sent, 2u + 2 + 64 + 2);
  EXPECT_EQ(trace->packets_to_host, 1u);
  EXPECT_EQ(trace->bytes_to_host, 256u);
  EXPECT_EQ(trace->zero_byte_reads, 1u);
  EXPECT_EQ(trace->xreq_pairs, 1u);
  EXPECT_EQ(trace->read_requests, 0u);
  EXPECT_EQ(trace->sans, 1u);
  EXPECT_EQ(trace->delays, 1u);
  EXPECT_EQ(trace->fixed_words, 5u);
  EXPECT_EQ(trace->mux, 1600u);  // the last load of special register 160
  EXPECT_EQ(trace->read_words, 1u);
}

// A to-tile program's read request is answered when the program ends, into the tile its header
// names; the command read then sends back, as a loose word, what its destination held before.
TEST(ExecuteProgram, ReadRequestsAreAnsweredWhenTheProgramEnds) {
  Device device;
  for (std::size_t i = 0; i < device.host.size(); ++i) {
    device.host[i] = static_cast<std::byte>(i * 7 + 1);
  }
  const auto to_tile = device.run(assemble({rt::HostDirection::ToTile, 2, 0x51000, 4096, 64}), 2);
  ASSERT_TRUE(to_tile.has_value()) << to_tile.error().message();
  EXPECT_EQ(tile_bytes(device.tiles, 2, 0x51000, 64),
            Bytes(device.host.begin() + 4096, device.host.begin() + 4160));
  EXPECT_EQ(to_tile->read_requests, 1u);
  EXPECT_EQ(to_tile->bytes_to_tile, 64u);
  EXPECT_EQ(to_tile->xreq_pairs, 1u);
  EXPECT_EQ(to_tile->read_words, 16u);
  EXPECT_EQ(to_tile->packets_to_host, 0u);

  const std::uint32_t before = device.tiles.tile(0).read_word(rt::HOST_COMMAND_ADDRESS);
  const auto command = device.run(assemble(rt::command_read_transfer(4096).value()), 0);
  ASSERT_TRUE(command.has_value()) << command.error().message();
  EXPECT_EQ(command->loose_words, 1u);
  EXPECT_EQ(command->last_loose_word, before);
  EXPECT_EQ(command->delays, 1u);
  // Host bytes 4096 to 4099 hold 1, 8, 15, 22.
  EXPECT_EQ(device.tiles.tile(0).read_word(rt::HOST_COMMAND_ADDRESS), 0x160F0801u);
}

// Hand-altered programs stop with the fault they cause, naming the tile and the instruction.
TEST(ExecuteProgram, AlteredProgramsStopWithTheirFault) {
  const rt::HostTransfer to_host{rt::HostDirection::ToHost, 5, 0x53000, 64, 256};
  const rt::HostTransfer to_tile{rt::HostDirection::ToTile, 2, 0x51000, 0, 64};
  // Complete to-host program: coordinator words 0-4, then sans, fixed, mux load (7, 8), read
  // count load (9, 10), header send 11, data send 12, delay 13, close send 14, tail 15-18.
  const struct Case {
    std::string name;
    rt::HostTransfer transfer;
    void (*alter)(ex::TileToHostProgram&);
    std::uint32_t packet_address;
    std::size_t host_bytes;
    DeviceError::Kind kind;
    std::optional<std::uint64_t> instruction;
    std::string detail;
  } cases[] = {
      {"unknown word", to_host, [](ex::TileToHostProgram& p) { p.instructions[3] = 0xFFFFFFFF; },
       PACKET_ADDRESS, 8192, DeviceError::Kind::UnknownInstruction, 3,
       "word 0xffffffff is no instruction"},
      {"send towards a tile", to_host,
       [](ex::TileToHostProgram& p) { p.instructions[12] = *ex::encode_send(63, 2, 0x14C00); },
       PACKET_ADDRESS, 8192, DeviceError::Kind::SendDirection, 12,
       "send goes towards 2, not towards the host (3)"},
      {"send past tile memory", to_host,
       [](ex::TileToHostProgram& p) { p.instructions[12] = *ex::encode_send(63, 3, 0x3FFF0); },
       PACKET_ADDRESS, 8192, DeviceError::Kind::SendPastTileMemory, 12,
       "send of 64 words from 0xfffc0 passes the end of tile memory at 0x100000"},
      {"packet words past tile memory", to_host, [](ex::TileToHostProgram&) {}, 0xFFFF0, 8192,
       DeviceError::Kind::PacketWordsPastTileMemory, std::nullopt,
       "6 packet words at 0xffff0 pass the end of tile memory at 0x100000"},
      {"flipped opcode bit of the header", to_host,
       [](ex::TileToHostProgram& p) { p.packet_words[0] ^= 0x80000000; }, PACKET_ADDRESS, 8192,
       DeviceError::Kind::HeaderRefused, 11,
       "header pair 0x20028000, 0x80000014 is refused: host exchange address or length is not "
       "encodable"},
      {"dropped data send", to_host,
       [](ex::TileToHostProgram& p) { p.instructions.erase(p.instructions.begin() + 12); },
       PACKET_ADDRESS, 8192, DeviceError::Kind::PacketDataShort, 11,
       "the program ended with 62 data words of the packet to host offset 0x48 still due"},
      {"doubled data send", to_host,
       [](ex::TileToHostProgram& p) {
         p.instructions.insert(p.instructions.begin() + 12, p.instructions[12]);
       },
       PACKET_ADDRESS, 8192, DeviceError::Kind::HeaderRefused, 13, ""},
      {"host range past host memory", to_host, [](ex::TileToHostProgram&) {}, PACKET_ADDRESS, 128,
       DeviceError::Kind::HostRangeOutside, 11,
       "tile-to-host long tile 5 host 0x40 256 bytes: host range 0x40..0x140 passes the end of "
       "host memory at 0x80"},
      {"pair cut in half", to_tile,
       [](ex::TileToHostProgram& p) {
         p.instructions[5] = *ex::encode_send(2, 3, PACKET_ADDRESS / 4);
         p.instructions.erase(p.instructions.begin() + 6);
       },
       PACKET_ADDRESS, 8192, DeviceError::Kind::PairIncomplete, 5,
       "the program ended after the first word 0x0 of a pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    device.host.resize(c.host_bytes);
    auto program = assemble(c.transfer);
    c.alter(program);
    const auto ran = device.run(program, c.transfer.physical_tile, c.packet_address);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().kind, c.kind);
    EXPECT_EQ(ran.error().tile, c.transfer.physical_tile);
    EXPECT_EQ(ran.error().instruction_index, c.instruction);
    EXPECT_FALSE(ran.error().transfer.has_value());
    if (!c.detail.empty()) {
      EXPECT_EQ(ran.error().detail, c.detail);
    }
  }

  Device device;
  const auto beyond = device.run(assemble(to_host), 4096);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().message(), "tile 4096: the device has tiles 0 to 4095");
}

// Only what a write touches is kept: a read of an untouched page gives the fill and allocates
// nothing, a write allocates the pages it lands on.
TEST(TileMemory, PagesAreAllocatedOnFirstWriteAndReadAsTheFillBefore) {
  DeviceMemory tiles(TileFill::byte(0xA5));
  EXPECT_EQ(tile_bytes(tiles, 7, 0xFFFFC, 4), Bytes(4, std::byte{0xA5}));
  EXPECT_EQ(tiles.allocated_pages(), 0u);
  const Bytes written(8, std::byte{0x11});
  tiles.tile(7).write(0x1FFC, written);  // across a page boundary
  EXPECT_EQ(tiles.allocated_pages(), 2u);
  EXPECT_EQ(tile_bytes(tiles, 7, 0x1FF8, 16),
            (Bytes{std::byte{0xA5}, std::byte{0xA5}, std::byte{0xA5}, std::byte{0xA5},
                   std::byte{0x11}, std::byte{0x11}, std::byte{0x11}, std::byte{0x11},
                   std::byte{0x11}, std::byte{0x11}, std::byte{0x11}, std::byte{0x11},
                   std::byte{0xA5}, std::byte{0xA5}, std::byte{0xA5}, std::byte{0xA5}}));

  DeviceMemory patterned(TileFill::pattern());
  patterned.tile(3).write(0x100, written);
  EXPECT_EQ(tile_bytes(patterned, 3, 0xFB, 17), [] {
    Bytes bytes = pattern_bytes(3, 0xFB, 17);
    std::fill(bytes.begin() + 5, bytes.begin() + 13, std::byte{0x11});
    return bytes;
  }());
  EXPECT_NE(pattern_bytes(3, 0x100, 64), pattern_bytes(4, 0x100, 64));
  EXPECT_NE(pattern_bytes(3, 0x100, 64), pattern_bytes(3, 0x140, 64));
}

}  // namespace
}  // namespace vorelk_device
