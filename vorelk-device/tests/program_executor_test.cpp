// One program at a time on the virtual device: what the assembled programs of each kind deliver,
// and the fault each hand-altered program stops with.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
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
      {"xreq pair with a second word", to_tile,
       [](ex::TileToHostProgram& p) { p.packet_words[1] = 1; }, PACKET_ADDRESS, 8192,
       DeviceError::Kind::HeaderRefused, 5,
       "header pair 0x1, 0x1 is refused: host exchange address or length is not encodable"},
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

// A stream of words as the host port reads it, laid out as packet words: xreq pairs, tile-to-host
// packets with their data, read requests into any tile and zero-byte reads, in a random order.
// `pair_starts` marks the words that begin a pair; every other word is packet data.
struct WordStream {
  struct Read {
    std::uint16_t tile;  // as the header names it
    std::uint32_t tile_address;
    std::uint32_t host_offset;
    std::uint32_t bytes;
  };
  std::vector<std::uint32_t> words;
  std::vector<bool> pair_starts;
  std::vector<Read> reads;

  void pair(std::uint32_t word0, std::uint32_t word1) {
    words.insert(words.end(), {word0, word1});
    pair_starts.insert(pair_starts.end(), {true, false});
  }
  void header(const ex::HostPacketHeader& header) { pair(header.word0, header.word1); }
  void data(std::uint32_t word) {
    words.push_back(word);
    pair_starts.push_back(false);
  }
};

WordStream random_stream(std::mt19937_64& rng, std::uint16_t tile) {
  WordStream stream;
  const auto draw = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  for (std::uint32_t item = draw(1, 8); item != 0; --item) {
    switch (draw(0, 4)) {
      case 0:
        stream.pair(draw(1, 2), 0);
        break;
      case 1:
      case 2: {
        // Short packets of 4 to 60 bytes or Long ones of 64 to 256, in the first host page.
        const bool long_packet = draw(0, 1) == 0;
        const std::uint32_t bytes = long_packet ? 64 * draw(1, 4) : 4 * draw(1, 15);
        const std::uint32_t host_offset = long_packet ? 64 * draw(0, 16) : 4 * draw(0, 200);
        stream.header(ex::tile_to_host_packet(tile, host_offset, bytes).value());
        for (std::uint32_t k = 0; k < bytes / 4; ++k) {
          stream.data(static_cast<std::uint32_t>(rng()));
        }
        break;
      }
      case 3: {
        // A read header names any tile a host read reaches, whichever tile sends it.
        const WordStream::Read read{static_cast<std::uint16_t>(draw(0, ex::MAX_HOST_READ_TILE)),
                                    0x50000 + 32 * draw(0, 480), 4096 + 64 * draw(0, 16),
                                    64 * draw(1, 16)};
        stream.header(
            ex::host_to_tile_packet(read.tile, read.tile_address, read.host_offset, read.bytes)
                .value());
        stream.reads.push_back(read);
        break;
      }
      default:
        stream.header(ex::zero_byte_read_packet(tile, rt::HOST_ZERO_READ_ADDRESS).value());
        break;
    }
  }
  return stream;
}

// A program that sends `stream`, placed at PACKET_ADDRESS, in sends of the given word counts.
ex::TileToHostProgram program_sending(const WordStream& stream,
                                      const std::vector<std::uint32_t>& sends) {
  ex::TileToHostProgram program;
  program.packet_words = stream.words;
  std::uint32_t word = PACKET_ADDRESS / 4;
  for (const std::uint32_t count : sends) {
    program.instructions.push_back(ex::encode_send(count - 1, 3, word).value());
    word += count;
  }
  return program;
}

// The counts of a trace that do not depend on how the words were cut into sends.
ProgramTrace stream_counts(ProgramTrace trace) {
  trace.instructions = 0;
  trace.sends = 0;
  return trace;
}

// A stream cut into sends anywhere, a pair across two sends, data and the next header in one
// send, leaves host memory, tile memory and every count as the stream sent a pair at a time and
// each packet's data in one send. A send of a single word that begins a pair is left out: it is a
// loose word by rule (below).
TEST(ExecuteProgram, WordsCutIntoSendsAnywhereArriveAsWhenSentAPairAtATime) {
  std::mt19937_64 rng(23);
  for (int round = 0; round < 400; ++round) {
    const auto tile = static_cast<std::uint16_t>(rng() % 2048);
    const WordStream stream = random_stream(rng, tile);
    std::vector<std::uint32_t> whole;
    std::vector<std::uint32_t> cut;
    for (std::size_t at = 0; at < stream.words.size();) {
      std::size_t next = at + 1;
      while (next < stream.words.size() && !stream.pair_starts[next] && next - at < 64) {
        ++next;
      }
      whole.push_back(static_cast<std::uint32_t>(next - at));
      at = next;
    }
    for (std::size_t at = 0; at < stream.words.size();) {
      const std::size_t left = stream.words.size() - at;
      auto count = static_cast<std::uint32_t>(
          std::min<std::size_t>(left, rng() % 3 == 0 ? 1 + rng() % 64 : 1 + rng() % 4));
      if (count == 1 && stream.pair_starts[at]) {
        count = 2;
      }
      cut.push_back(count);
      at += count;
    }
    Device by_pairs;
    Device by_pieces;
    const auto expected = by_pairs.run(program_sending(stream, whole), tile);
    const auto ran = by_pieces.run(program_sending(stream, cut), tile);
    ASSERT_TRUE(expected.has_value()) << expected.error().message();
    ASSERT_TRUE(ran.has_value()) << "round " << round << ": " << ran.error().message();
    EXPECT_EQ(stream_counts(*ran), stream_counts(*expected)) << "round " << round;
    EXPECT_EQ(ran->loose_words, 0u);
    EXPECT_EQ(by_pieces.host, by_pairs.host) << "round " << round;
    // Read answers land, in the order asked, in the tile each header names.
    std::map<std::uint16_t, Bytes> windows;
    for (const WordStream::Read& read : stream.reads) {
      const std::uint16_t target = read.tile;
      if (!windows.contains(target)) {
        windows[target] = pattern_bytes(target, 0x50000, 0x4000);
      }
      std::copy_n(by_pieces.host.begin() + read.host_offset, read.bytes,
                  windows[target].begin() + (read.tile_address - 0x50000));
    }
    for (const auto& [target, window] : windows) {
      EXPECT_EQ(tile_bytes(by_pieces.tiles, target, 0x50000, 0x4000), window)
          << "round " << round << " tile " << target;
    }
  }
}

// A program of many read requests, on few tiles and overlapping, has them answered in the order
// asked: where two answers overlap, the later one's bytes stay. The counts hold every request.
// The program runs on a tile no request names, so that its packet words stay out of the way.
TEST(ExecuteProgram, ManyReadRequestsOfOneProgramAreAnsweredInOrder) {
  std::mt19937_64 rng(31);
  const auto draw = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  for (const std::uint32_t reads : {1u, 3u, 4u, 5u, 9u, 40u}) {
    SCOPED_TRACE(std::to_string(reads) + " reads");
    WordStream stream;
    for (std::uint32_t k = 0; k < reads; ++k) {
      const WordStream::Read read{static_cast<std::uint16_t>(draw(0, 2)), 0x50000 + 32 * draw(0, 8),
                                  4096 + 64 * draw(0, 16), 64 * draw(1, 4)};
      stream.header(
          ex::host_to_tile_packet(read.tile, read.tile_address, read.host_offset, read.bytes)
              .value());
      stream.reads.push_back(read);
    }
    Device device;
    for (std::size_t i = 0; i < device.host.size(); ++i) {
      device.host[i] = static_cast<std::byte>(rng());
    }
    const auto ran = device.run(program_sending(stream, std::vector<std::uint32_t>(reads, 2)), 5);
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(ran->read_requests, reads);
    std::map<std::uint16_t, Bytes> windows;
    std::uint64_t answered = 0;
    for (const WordStream::Read& read : stream.reads) {
      if (!windows.contains(read.tile)) {
        windows[read.tile] = pattern_bytes(read.tile, 0x50000, 0x1000);
      }
      std::copy_n(device.host.begin() + read.host_offset, read.bytes,
                  windows[read.tile].begin() + (read.tile_address - 0x50000));
      answered += read.bytes;
    }
    EXPECT_EQ(ran->bytes_to_tile, answered);
    for (const auto& [target, window] : windows) {
      EXPECT_EQ(tile_bytes(device.tiles, target, 0x50000, 0x1000), window) << "tile " << target;
    }
  }
}

// Pairs delivered in pieces, case by case: the second word of a pair completes it whatever sends
// it; a fault of a pair names the send that completed it, and half a pair left at the end the
// send of its first word. A single-word send while the port awaits a pair is a loose word even
// when the next send holds what would be its partner (the command read ends with such a word),
// so the words after it are taken a pair late.
TEST(ExecuteProgram, PairsDeliveredInPiecesAreTakenWordByWord) {
  const ex::HostPacketHeader to_host = ex::tile_to_host_packet(3, 64, 8).value();
  const ex::HostPacketHeader refused{0x20000000, 0};
  const struct Case {
    std::string name;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> sends;
    std::optional<DeviceError::Kind> kind;
    std::uint64_t instruction;
    std::uint64_t xreq_pairs;
    std::uint64_t loose_words;
    std::uint64_t packets;
  } cases[] = {
      {"xreq pair, header and data as 3 and 3",
       {2, 0, to_host.word0, to_host.word1, 7, 9},
       {3, 3},
       std::nullopt,
       0,
       1,
       0,
       1},
      {"header as 1 and 1 after a pair and a word",
       {1, 0, to_host.word0, to_host.word1, 7, 9},
       {3, 1, 2},
       std::nullopt,
       0,
       1,
       0,
       1},
      {"data and the next pair's first word in one send",
       {to_host.word0, to_host.word1, 7, 9, 2, 0},
       {2, 3, 1},
       std::nullopt,
       0,
       1,
       0,
       1},
      {"a lone first word is loose, and the pair after it a word late",
       {2, 0, to_host.word0, to_host.word1, 7, 9},
       {1, 3, 2},
       DeviceError::Kind::HeaderRefused,
       1,
       0,
       1,
       0},
      {"a refused pair across two sends names the second",
       {2, 0, refused.word0, refused.word1},
       {3, 1},
       DeviceError::Kind::HeaderRefused,
       1,
       1,
       0,
       0},
      {"half a pair at the end names the send of its first word",
       {2, 0, 1},
       {3},
       DeviceError::Kind::PairIncomplete,
       0,
       1,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WordStream stream;
    stream.words = c.words;
    Device device;
    const auto ran = device.run(program_sending(stream, c.sends), 3);
    if (c.kind) {
      ASSERT_FALSE(ran.has_value());
      EXPECT_EQ(ran.error().kind, *c.kind);
      EXPECT_EQ(ran.error().instruction_index, c.instruction);
      continue;
    }
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(ran->xreq_pairs, c.xreq_pairs);
    EXPECT_EQ(ran->loose_words, c.loose_words);
    EXPECT_EQ(ran->packets_to_host, c.packets);
    EXPECT_EQ(device.host[64], std::byte{7});
    EXPECT_EQ(device.host[68], std::byte{9});
  }
}

// Work that reaches exactly to the end of tile memory or of host memory runs; a word further is
// refused with its fault. The to-host program placed with its packet words ending at the end of
// tile memory sends its xreq words from the last two words there.
TEST(ExecuteProgram, WorkUpToTheEndOfTileAndHostMemoryRunsAndOnePastIsRefused) {
  constexpr std::uint32_t END = TILE_MEMORY_BYTES;
  const rt::HostTransfer to_host{rt::HostDirection::ToHost, 5, 0x53000, 64, 256};
  const auto at_end = [&](std::uint32_t packet_address) {
    auto program = rt::assemble_host_program(to_host, rt::HostProgramRole::Complete, packet_address,
                                             rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS);
    EXPECT_TRUE(program.has_value());
    return *program;
  };
  const auto sending = [](std::uint32_t count, std::uint32_t base_word,
                          std::vector<std::uint32_t> packet_words) {
    ex::TileToHostProgram program;
    program.instructions.push_back(ex::encode_send(count - 1, 3, base_word).value());
    program.packet_words = std::move(packet_words);
    return program;
  };
  const struct Case {
    std::string name;
    ex::TileToHostProgram program;
    std::uint32_t packet_address;
    std::size_t host_bytes;
    std::optional<DeviceError::Kind> kind;
    std::uint64_t xreq_pairs;
  } cases[] = {
      {"packet words ending at the end of tile memory", at_end(END - 24), END - 24, 8192,
       std::nullopt, 1},
      {"packet words a word past it", at_end(END - 24), END - 20, 8192,
       DeviceError::Kind::PacketWordsPastTileMemory, 0},
      {"no packet words at the end of tile memory", {}, END, 8192, std::nullopt, 0},
      {"no packet words a word past it",
       {},
       END + 4,
       8192,
       DeviceError::Kind::PacketWordsPastTileMemory,
       0},
      {"xreq pair sent from the last two words", sending(2, END / 4 - 2, {2, 0}), END - 8, 8192,
       std::nullopt, 1},
      {"two words sent from the last word", sending(2, END / 4 - 1, {0, 2}), END - 8, 8192,
       DeviceError::Kind::SendPastTileMemory, 0},
      {"one word sent from the last word", sending(1, END / 4 - 1, {0, 2}), END - 8, 8192,
       std::nullopt, 0},
      {"host range ending at the end of host memory", at_end(PACKET_ADDRESS), PACKET_ADDRESS,
       64 + 256, std::nullopt, 1},
      {"host range a word past it", at_end(PACKET_ADDRESS), PACKET_ADDRESS, 64 + 252,
       DeviceError::Kind::HostRangeOutside, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    device.host.resize(c.host_bytes);
    const auto ran = device.run(c.program, 5, c.packet_address);
    if (c.kind) {
      ASSERT_FALSE(ran.has_value());
      EXPECT_EQ(ran.error().kind, *c.kind);
      continue;
    }
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(ran->xreq_pairs, c.xreq_pairs);
    if (ran->bytes_to_host != 0) {
      EXPECT_EQ(Bytes(device.host.begin() + 64, device.host.begin() + 320),
                pattern_bytes(5, 0x53000, 256));
    }
  }
}

// Ranges that end exactly at the end of tile memory, empty or not, on a tile never made, on one
// made elsewhere (no table for its last group of pages) and on one whose last page was written,
// under both fills: a read gives the fill or what was written, a view of a range within a page
// the same, a write lands where it should, and nothing reaches past the page table.
TEST(TileMemory, RangesEndingAtTheEndOfTileMemory) {
  constexpr std::uint32_t END = TILE_MEMORY_BYTES;
  // Of the last 0x20000 bytes of the tile, what each holds.
  constexpr std::uint32_t MODELLED = END - 0x20000;
  const struct Range {
    std::uint32_t address;
    std::uint32_t size;
  } ranges[] = {
      {END, 0},
      {END - 1, 1},
      {END - 4, 4},
      {END - TILE_PAGE_BYTES, TILE_PAGE_BYTES},
      {END - 0x1FFC, 0x1FFC},
      {END - 0x10004, 0x10004},
      {END - 4, 0},
  };
  std::mt19937_64 rng(5);
  constexpr std::uint16_t TILE = 9;
  for (const TileFill fill : {TileFill::byte(0xA5), TileFill::pattern()}) {
    for (const int made : {0, 1, 2}) {
      for (const Range& range : ranges) {
        SCOPED_TRACE(std::to_string(made) + " " + std::to_string(range.address) + "+" +
                     std::to_string(range.size));
        DeviceMemory tiles(fill);
        Bytes model(END - MODELLED);
        for (std::uint32_t k = 0; k < model.size(); ++k) {
          model[k] = fill.kind == TileFill::Kind::Byte
                         ? std::byte{fill.value}
                         : std::byte{pattern_byte(TILE, MODELLED + k)};
        }
        const auto write = [&](std::uint32_t address, const Bytes& bytes) {
          tiles.tile(TILE).write(address, bytes);
          std::copy(bytes.begin(), bytes.end(), model.begin() + (address - MODELLED));
        };
        if (made == 1) {
          tiles.tile(TILE).write(0x1000, Bytes(4, std::byte{1}));
        } else if (made == 2) {
          write(END - 8, Bytes(8, std::byte{2}));
        }
        const auto expected = [&] {
          return Bytes(model.begin() + (range.address - MODELLED),
                       model.begin() + (range.address - MODELLED + range.size));
        };
        EXPECT_EQ(tile_bytes(tiles, TILE, range.address, range.size), expected());
        Bytes scratch(TILE_PAGE_BYTES);
        if (range.address % TILE_PAGE_BYTES + range.size <= TILE_PAGE_BYTES) {
          const std::byte* viewed = tiles.view(TILE, range.address, range.size, scratch);
          EXPECT_EQ(Bytes(viewed, viewed + range.size), expected());
        }
        Bytes bytes(range.size);
        for (auto& b : bytes) {
          b = static_cast<std::byte>(rng());
        }
        write(range.address, bytes);
        EXPECT_EQ(tile_bytes(tiles, TILE, range.address, range.size), bytes);
        EXPECT_EQ(tile_bytes(tiles, TILE, MODELLED, END - MODELLED), model);
        EXPECT_FALSE(tiles.find(TILE)->page_allocated(END));
        EXPECT_EQ(tiles.find(TILE)->page_allocated(END - 1), range.size != 0 || made == 2);
      }
    }
  }
}

// Random writes of any size and alignment, over a few pages of one tile and under both fills,
// read back as a flat model of the same bytes says: a page made by a write holds the fill wherever
// that write did not land.
TEST(TileMemory, RandomWritesReadBackAsAFlatModel) {
  constexpr std::uint32_t BASE = 0x30000;
  constexpr std::uint32_t SPAN = 6 * TILE_PAGE_BYTES;
  constexpr std::uint16_t TILE = 4;
  std::mt19937_64 rng(41);
  for (const TileFill fill : {TileFill::byte(0x3C), TileFill::pattern()}) {
    for (int round = 0; round < 60; ++round) {
      DeviceMemory tiles(fill);
      Bytes model(SPAN);
      for (std::uint32_t k = 0; k < SPAN; ++k) {
        model[k] = fill.kind == TileFill::Kind::Byte ? std::byte{fill.value}
                                                     : std::byte{pattern_byte(TILE, BASE + k)};
      }
      // Half the writes go on where the one before ended, as consecutive read answers do, or
      // start at a page's first byte: a page is filled only up to where a write begins.
      std::uint32_t next = 0;
      for (int write = 0; write < 1 + round % 7; ++write) {
        const std::uint64_t choice = rng() % 4;
        const auto at = choice == 0 && next < SPAN ? next
                        : choice == 1 ? static_cast<std::uint32_t>(rng() % 6) * TILE_PAGE_BYTES
                                      : static_cast<std::uint32_t>(rng() % SPAN);
        const auto size = static_cast<std::uint32_t>(
            rng() % std::min<std::uint32_t>(SPAN - at + 1, 2 * TILE_PAGE_BYTES));
        Bytes bytes(size);
        for (auto& b : bytes) {
          b = static_cast<std::byte>(rng());
        }
        tiles.tile(TILE).write(BASE + at, bytes);
        std::copy(bytes.begin(), bytes.end(), model.begin() + at);
        next = at + size;
      }
      EXPECT_EQ(tile_bytes(tiles, TILE, BASE, SPAN), model) << "round " << round;
      // Pieces read alone, by word and through a view, across the marks of written pages.
      std::array<std::byte, TILE_PAGE_BYTES> scratch{};
      for (int read = 0; read < 20; ++read) {
        const auto at = static_cast<std::uint32_t>(rng() % (SPAN - 4));
        const auto size =
            static_cast<std::size_t>(1 + rng() % (TILE_PAGE_BYTES - (BASE + at) % TILE_PAGE_BYTES));
        const Bytes expected(model.begin() + at,
                             model.begin() + static_cast<std::ptrdiff_t>(at + size));
        EXPECT_EQ(tile_bytes(tiles, TILE, BASE + at, size), expected) << "round " << round;
        const std::byte* viewed = tiles.view(TILE, BASE + at, size, scratch);
        EXPECT_EQ(Bytes(viewed, viewed + size), expected) << "round " << round;
        EXPECT_EQ(tiles.find(TILE)->read_word(BASE + at),
                  std::to_integer<std::uint32_t>(model[at]) |
                      std::to_integer<std::uint32_t>(model[at + 1]) << 8 |
                      std::to_integer<std::uint32_t>(model[at + 2]) << 16 |
                      std::to_integer<std::uint32_t>(model[at + 3]) << 24)
            << "round " << round;
      }
    }
  }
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
