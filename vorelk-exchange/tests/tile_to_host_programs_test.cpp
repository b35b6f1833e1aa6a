#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "host_packet.hpp"
#include "test_support.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
namespace {

using test_support::HOST_PACKET;
using test_support::outcome;
using test_support::SEND_ERROR;
using Words = std::vector<std::uint32_t>;

// Tile 5, 256 bytes from tile address 0x53000 to host offset 64: one Long packet; the close
// header names 0x50020; packet words at 0x100, so the xreq words lie at 0x110.
constexpr std::uint16_t TILE = 5;
constexpr std::uint32_t TILE_ADDRESS = 0x53000;
constexpr std::uint32_t HOST_OFFSET = 64;
constexpr std::uint32_t BYTES = 256;
constexpr std::uint32_t PACKET_ADDRESS = 0x100;
constexpr std::uint32_t DUMMY_ADDRESS = 0x50020;

const Words COORDINATOR_WORDS = {0x19800600, 0x438080A0, 0x4180000F, 0x78200223, 0x43A00000};
const Words SOURCE_WORDS = {0x40C00001, 0x41800001, 0x19800605, 0x438080A0, 0x19800001,
                            0x438080A6, 0x78200203, 0x7FEA6003, 0x40A00001, 0x78200213,
                            0x41800000, 0x19800640, 0x438080A0, 0x43A00000};
const Words SOURCE_PACKET_WORDS = {0xA0028000, 0x80000014, 0xCC028201, 0x80000000};

TEST(TileToHostPrograms, WorkedProgramWords) {
  const auto chunks = plan_tile_to_host(TILE, TILE_ADDRESS, HOST_OFFSET, BYTES);
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 1u);
  EXPECT_EQ(tile_to_host_source_instructions(TILE, *chunks, PACKET_ADDRESS), SOURCE_WORDS);
  EXPECT_EQ(tile_to_host_coordinator_instructions(0x110), COORDINATOR_WORDS);

  EXPECT_EQ(assemble_tile_to_host_source_program(TILE, TILE_ADDRESS, HOST_OFFSET, BYTES,
                                                 PACKET_ADDRESS, DUMMY_ADDRESS),
            (TileToHostProgram{SOURCE_WORDS, SOURCE_PACKET_WORDS}));

  Words complete_words = COORDINATOR_WORDS;
  complete_words.insert(complete_words.end(), SOURCE_WORDS.begin(), SOURCE_WORDS.end());
  EXPECT_EQ(
      assemble_tile_to_host_program(TILE, TILE_ADDRESS, HOST_OFFSET, BYTES, PACKET_ADDRESS,
                                    DUMMY_ADDRESS),
      (TileToHostProgram{complete_words, {0xA0028000, 0x80000014, 0xCC028201, 0x80000000, 2, 0}}));
}

TEST(TileToHostPrograms, CoordinatorProgramWords) {
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0x100, 1),
            (TileToHostProgram{COORDINATOR_WORDS, {0, 0, 0, 0, 2, 0}}));
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0x100, 0),
            (TileToHostProgram{{0x19800600, 0x438080A0, 0x4180000F, 0x78200213, 0x43A00000},
                               {0, 0, 2, 0}}));
}

// A chunk of 1028 bytes goes out as four sends of 64 words and one of 1 word; a chunk below
// 4 bytes sends its header only.
TEST(TileToHostPrograms, SourceInstructionsOfHandMadeChunks) {
  const HostPacketHeader header{0, 0};
  struct Case {
    const char* name;
    std::vector<HostTransferChunk> chunks;
    Words body;  // between the prologue and the epilogue
    std::uint32_t close_send;
  };
  const Case cases[] = {
      {"1028 bytes",
       {{0x1000, 0, 1028, header}},
       {0x78200003, 0x7FE02003, 0x7FE02203, 0x7FE02403, 0x7FE02603, 0x78002803},
       0x78200013},
      {"0 bytes", {{0x1000, 0, 0, header}}, {0x78200003}, 0x78200013},
      {"3 bytes", {{0x1000, 0, 3, header}}, {0x78200003}, 0x78200013},
      {"4 bytes at an unaligned tile address",
       {{0x1003, 0, 4, header}},
       {0x78200003, 0x78002003},
       0x78200013},
      {"two chunks",
       {{0x1000, 0, 8, header}, {0x1008, 8, 256, header}},
       {0x78200003, 0x78202003, 0x78200013, 0x7FE02013},
       0x78200023},
      {"data reaching the last word a send reaches",
       {{0xFFF00, 0, 256, header}},
       {0x78200003, 0x7FFFFE03},
       0x78200013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Words expected = {0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800001, 0x438080A6};
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    expected.insert(expected.end(),
                    {0x40A00001, c.close_send, 0x41800000, 0x19800640, 0x438080A0, 0x43A00000});
    EXPECT_EQ(tile_to_host_source_instructions(0, c.chunks, 0), expected);
  }
}

TEST(TileToHostPrograms, SourceInstructionRefusalsInOrder) {
  const HostPacketHeader header{0, 0};
  const std::vector<HostTransferChunk> one_chunk = {{0x1000, 0, 64, header}};
  struct Case {
    const char* name;
    std::uint16_t tile;
    std::vector<HostTransferChunk> chunks;
    std::uint32_t packet_address;
    std::unexpected<ExchangeError> error;
  };
  const Case cases[] = {
      {"no chunks", 0, {}, 0x100, HOST_PACKET},
      {"misaligned packet address", 0, one_chunk, 0x104, HOST_PACKET},
      {"no chunks before the send limit", 0, {}, 0x100000, HOST_PACKET},
      {"tile above 4095", 4096, one_chunk, 0x100, HOST_PACKET},
      {"tile above 4095 before the send limit", 4096, one_chunk, 0x100000, HOST_PACKET},
      {"header pair past the send", 0, one_chunk, 0x100000, SEND_ERROR},
      {"close pair past the send", 0, one_chunk, 0xFFFF8, SEND_ERROR},
      {"data past the send", 0, {{0x100000, 0, 4, header}}, 0x100, SEND_ERROR},
      {"last data send past the send", 0, {{0xFFF00, 0, 260, header}}, 0x100, SEND_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tile_to_host_source_instructions(c.tile, c.chunks, c.packet_address), c.error);
  }
}

// Chunks handed in directly may ask for more data sends than any tile address can reach; they
// end in the send error after at most a few thousand words, never in a huge reservation.
TEST(TileToHostPrograms, UnreachableDataEndsInTheSendErrorWithoutAllocatingForIt) {
  const std::vector<HostTransferChunk> huge(2000, HostTransferChunk{0, 0, 0xFFFFFFFC, {0, 0}});
  EXPECT_EQ(tile_to_host_source_instructions(0, huge, 0x100), SEND_ERROR);
}

TEST(TileToHostPrograms, AssemblerRefusalsInOrder) {
  struct Case {
    const char* name;
    std::uint16_t tile;
    std::uint32_t bytes, packet_address, dummy_tile_address;
    std::expected<void, ExchangeError> complete, source, coordinator;  // coordinator: n = 1
  };
  const std::expected<void, ExchangeError> ok;
  const Case cases[] = {
      {"misaligned packet address", 0, 64, 0x104, 0x50020, HOST_PACKET, HOST_PACKET, HOST_PACKET},
      {"refused transfer before the send limit", 0, 6, 0x100000, 0x50020, HOST_PACKET, HOST_PACKET,
       SEND_ERROR},
      {"misaligned before the send limit", 0, 64, 0x100004, 0x50020, HOST_PACKET, HOST_PACKET,
       HOST_PACKET},
      // xreq at 0xFFFF0 + 16: only the complete and coordinator programs send there.
      {"xreq words past the send", 0, 64, 0xFFFF0, 0x50020, SEND_ERROR, ok, SEND_ERROR},
      {"highest packet address for one chunk", 0, 64, 0xFFFE8, 0x50020, ok, ok, ok},
      // 25600 bytes plan into 100 packets of 256 bytes: the xreq words sit 808 bytes up.
      {"xreq words past the send after 100 chunks", 0, 25600, 0xFFCD8, 0x50020, SEND_ERROR, ok, ok},
      {"highest packet address for 100 chunks", 0, 25600, 0xFFCD0, 0x50020, ok, ok, ok},
      {"instructions before the close header", 0, 64, 0x100000, 0x40000, SEND_ERROR, SEND_ERROR,
       SEND_ERROR},
      {"close header below the window", 0, 64, 0x100, 0x40000, HOST_PACKET, HOST_PACKET, ok},
      // Tile-to-host headers reach tile 2048, but its close header cannot name it.
      {"tile above 2047", 2048, 64, 0x100, 0x50020, HOST_PACKET, HOST_PACKET, ok},
      {"tile 2047", 2047, 64, 0x100, 0x50020, ok, ok, ok},
      {"tile above 4095", 4096, 64, 0x100, 0x50020, HOST_PACKET, HOST_PACKET, ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(assemble_tile_to_host_program(c.tile, 0x1000, 0, c.bytes, c.packet_address,
                                                    c.dummy_tile_address)),
              c.complete);
    EXPECT_EQ(outcome(assemble_tile_to_host_source_program(c.tile, 0x1000, 0, c.bytes,
                                                           c.packet_address, c.dummy_tile_address)),
              c.source);
    EXPECT_EQ(outcome(assemble_tile_to_host_coordinator_program(c.packet_address, 1)),
              c.coordinator);
  }
  EXPECT_EQ(tile_to_host_coordinator_instructions(0x104), HOST_PACKET);
  EXPECT_EQ(tile_to_host_coordinator_instructions(0x100000), SEND_ERROR);
}

// A header count whose xreq address leaves the send's reach, or even 32 or 64 bits, is the
// send error, never a wrapped address or a huge allocation; misalignment still comes first.
TEST(TileToHostPrograms, CoordinatorHeaderCountNeverWraps) {
  constexpr std::uint64_t MAX_COUNT = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0x100, MAX_COUNT), SEND_ERROR);
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0x100, MAX_COUNT / 8), SEND_ERROR);
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0x104, MAX_COUNT), HOST_PACKET);
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0, 0x1FFFF), SEND_ERROR);
  // 0xFFFFFFF8 + 8 is 0 in 32 bits.
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0xFFFFFFF8, 0), SEND_ERROR);
  EXPECT_EQ(assemble_tile_to_host_coordinator_program(0xFFFFFFF0, 0x1FFFFFFF), SEND_ERROR);

  const auto largest = assemble_tile_to_host_coordinator_program(0, 0x1FFFE);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->instructions[3], 0x783FFFF3u);
  EXPECT_EQ(largest->packet_words.size(), 2u * 0x1FFFF + 2);
}

// For random transfers the three roles fit together: complete = coordinator then source, the
// complete packet words are the source's plus the xreq words, and the coordinator's packet
// words have the complete program's length with 0 wherever the source supplies the words.
TEST(TileToHostPrograms, RolesFitTogetherForRandomTransfers) {
  std::mt19937_64 rng(0x5EED0003);
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  for (int iteration = 0; iteration < 2000; ++iteration) {
    const auto tile = static_cast<std::uint16_t>(pick(0, 2047));
    const std::uint32_t tile_address = 4 * pick(0, 0x1FFFF);
    const std::uint32_t host_offset = pick(0, 1) == 0 ? 4 * pick(0, 0x3FFFFFF) : 64 * pick(0, 64);
    const std::uint32_t bytes = 4 * pick(1, pick(0, 3) == 0 ? 20 : 2500);
    const std::uint32_t packet_address = 8 * pick(0, 0x18000);
    const std::uint32_t dummy = 0x50000 + 32 * pick(0, 511);
    SCOPED_TRACE(::testing::Message()
                 << "tile " << tile << ", tile address 0x" << std::hex << tile_address
                 << ", host offset 0x" << host_offset << ", bytes 0x" << bytes
                 << ", packet address 0x" << packet_address << ", dummy 0x" << dummy);

    const auto chunks = plan_tile_to_host(tile, tile_address, host_offset, bytes);
    ASSERT_TRUE(chunks.has_value());
    const std::size_t n = chunks->size();
    const auto complete = assemble_tile_to_host_program(tile, tile_address, host_offset, bytes,
                                                        packet_address, dummy);
    const auto source = assemble_tile_to_host_source_program(tile, tile_address, host_offset, bytes,
                                                             packet_address, dummy);
    const auto coordinator = assemble_tile_to_host_coordinator_program(packet_address, n);
    ASSERT_TRUE(complete.has_value()) << complete.error();
    ASSERT_TRUE(source.has_value()) << source.error();
    ASSERT_TRUE(coordinator.has_value()) << coordinator.error();

    Words instructions = coordinator->instructions;
    instructions.insert(instructions.end(), source->instructions.begin(),
                        source->instructions.end());
    EXPECT_EQ(complete->instructions, instructions);

    Words packet_words = source->packet_words;
    packet_words.insert(packet_words.end(), {2, 0});
    EXPECT_EQ(complete->packet_words, packet_words);

    ASSERT_EQ(coordinator->packet_words.size(), complete->packet_words.size());
    for (std::size_t k = 0; k < source->packet_words.size(); ++k) {
      EXPECT_EQ(coordinator->packet_words[k], 0u) << "word " << k;
    }
    EXPECT_EQ(coordinator->packet_words[2 * n + 2], 2u);
    EXPECT_EQ(coordinator->packet_words[2 * n + 3], 0u);

    // The source's packet words are the planned headers and the close header, in order.
    const auto close = zero_byte_read_packet(tile, dummy);
    ASSERT_TRUE(close.has_value());
    Words headers;
    for (const HostTransferChunk& chunk : *chunks) {
      headers.insert(headers.end(), {chunk.header.word0, chunk.header.word1});
    }
    headers.insert(headers.end(), {close->word0, close->word1});
    EXPECT_EQ(source->packet_words, headers);

    // One header send per chunk plus one data send per started 64 words.
    std::size_t sends = 0;
    for (const HostTransferChunk& chunk : *chunks) {
      sends += 1 + (chunk.bytes / 4 + 63) / 64;
    }
    EXPECT_EQ(source->instructions.size(), 12 + sends);
  }
}

}  // namespace
}  // namespace vorelk_exchange
