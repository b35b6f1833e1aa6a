/*
 * Pins what assembling one host transfer produces: the exact instruction and packet words per
 * direction and role, the errors, and the packet size computed without assembling. Fixed tables
 * hold literal words, so a change of encoding shows up there. The random tests hold no literals
 * and instead compare two routes to one result: `host_packet_size` against the assembled packet
 * words, and assembly into a used program against assembly into a fresh one. Most tests share the
 * transfers and addresses below, so changing one of those constants means recomputing the literal
 * words derived from it.
 */
#include "vorelk/runtime/host_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {
namespace {

using namespace test_support;
using vorelk_exchange::TileToHostProgram;
using Words = std::vector<std::uint32_t>;

// Compared with `message()` as whole strings, so rewording either error in the library fails these
// tests.
constexpr const char* NOT_ENCODABLE = "host exchange address or length is not encodable";
constexpr const char* ROLE_MISMATCH = "host program role does not match transfer direction";

// Shows up doubled in the low bits of the expected send words: 0x100 gives 0x78200203, 0x108 gives
// 0x78200213 and 0x110 gives 0x78200223. Moving it changes each of those literals.
constexpr std::uint32_t PACKET_ADDRESS = 0x100;
constexpr std::uint32_t COMMAND_ADDRESS = 0x50000;
// Lies 32 bytes past `COMMAND_ADDRESS`, so a program that took the wrong one of the two addresses
// would carry a different header.
constexpr std::uint32_t ZERO_READ_ADDRESS = 0x50020;

// Tile 5, 256 bytes, 64-byte aligned on both sides: one Long packet in either direction.
const HostTransfer TO_TILE = to_tile(5, 0x53000, 0x1000, 256);
// Host offset 64 rather than 0, so the offset leaves a visible bit in the header: 64 / 64 = 1,
// shifted left by 4, is the 0x10 in 0x80000014.
const HostTransfer TO_HOST = to_host(5, 0x53000, 64, 256);
const HostTransfer COMMAND_READ = command_read(8192);

// The coordinator's five words around its one send of the pair at `send_word`.
Words coordinator_words(std::uint32_t send_word) {
  // Only the send word varies, because the pair it sends sits at a different place per direction:
  // at 0x100 to tile, and to host behind the packet headers and the closing header, which for one
  // packet is 0x100 + 8 + 8 = 0x110.
  return {0x19800600, 0x438080A0, 0x4180000F, send_word, 0x43A00000};
}

// Compares whole word vectors, so a missing, extra or reordered word fails as surely as a wrong
// one.
TEST(AssembleHostProgram, EachDirectionAndRoleGetsItsProgram) {
  // To-tile header of tile 5 at 0x53000, host offset 0x1000, 256 bytes (Long):
  // word0 = 0xEC000200 | 5 << 15 | (0x53000 - 0x50000) / 32, word1 = 1 << 31 | 64 << 4 | 4.
  const Words to_tile_header{0xEC028380, 0x80000404};
  // To-host header of tile 5 at host offset 64, 256 bytes (Long), and the zero-byte read of
  // tile 5 at 0x50020 that closes the transfer.
  const Words to_host_header{0xA0028000, 0x80000014};
  // 0xCC000200 | 5 << 15 | (0x50020 - 0x50000) / 32, where the last term is 1. The command read's
  // header in the table has the same base with tile 0 and address 0x50000, hence plain 0xCC000200.
  const Words close_header{0xCC028201, 0x80000000};
  // Sends twice: 0x78200203 takes the data header at 0x100 and 0x78200213 the closing header at
  // 0x108. The complete program is the coordinator's five words followed by these fourteen, so
  // this one list serves two cases.
  const Words to_host_source{0x40C00001, 0x41800001, 0x19800605, 0x438080A0, 0x19800001,
                             0x438080A6, 0x78200203, 0x7FEA6003, 0x40A00001, 0x78200213,
                             0x41800000, 0x19800640, 0x438080A0, 0x43A00000};
  Words to_host_complete = coordinator_words(0x78200223);  // xreq words at 0x110
  to_host_complete.insert(to_host_complete.end(), to_host_source.begin(), to_host_source.end());

  struct Case {
    const char* name;
    HostTransfer transfer;
    HostProgramRole role;
    Words instructions;
    Words packet_words;
    const char* error;  // nullptr when a program is expected
  };
  // Covers the nine pairs of three directions and three roles. A command read has only a complete
  // program. Packet words keep their positions across roles to host: the coordinator holds zeros
  // where the headers would be, so its pair {2, 0} stays at 0x110. To tile, the source holds the
  // header alone and sends it from 0x100, while the complete program has it at 0x110, behind the
  // pair {1, 0} and two zero words.
  const Case cases[] = {
      {"command read, complete",
       COMMAND_READ,
       HostProgramRole::Complete,
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x78200203, 0x78200223,
        0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
       {1, 0, 0, 0, 0xCC000200, 0x8001},
       nullptr},
      {"command read, coordinator",
       COMMAND_READ,
       HostProgramRole::Coordinator,
       {},
       {},
       ROLE_MISMATCH},
      {"command read, source", COMMAND_READ, HostProgramRole::Source, {}, {}, ROLE_MISMATCH},
      {"to tile, complete",
       TO_TILE,
       HostProgramRole::Complete,
       {0x19800605, 0x438080A0, 0x4180000F, 0x19800040, 0x438080A6, 0x78200203, 0x78200223,
        0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
       {1, 0, 0, 0, to_tile_header[0], to_tile_header[1]},
       nullptr},
      {"to tile, coordinator",
       TO_TILE,
       HostProgramRole::Coordinator,
       coordinator_words(0x78200203),
       {1, 0},
       nullptr},
      {"to tile, source is the receiver",
       TO_TILE,
       HostProgramRole::Source,
       {0x40C00001, 0x41800001, 0x19800605, 0x438080A0, 0x19800040, 0x438080A6, 0x78200203,
        0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
       to_tile_header,
       nullptr},
      {"to host, complete",
       TO_HOST,
       HostProgramRole::Complete,
       to_host_complete,
       {to_host_header[0], to_host_header[1], close_header[0], close_header[1], 2, 0},
       nullptr},
      {"to host, coordinator",
       TO_HOST,
       HostProgramRole::Coordinator,
       coordinator_words(0x78200223),
       {0, 0, 0, 0, 2, 0},
       nullptr},
      {"to host, source",
       TO_HOST,
       HostProgramRole::Source,
       to_host_source,
       {to_host_header[0], to_host_header[1], close_header[0], close_header[1]},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = assemble_host_program(c.transfer, c.role, PACKET_ADDRESS, COMMAND_ADDRESS,
                                               ZERO_READ_ADDRESS);
    if (c.error != nullptr) {
      // Must stop the test here, since calling `error()` on a result that holds a program is
      // undefined.
      ASSERT_FALSE(program.has_value());
      EXPECT_EQ(program.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(program.has_value()) << program.error().message();
    EXPECT_EQ(program->instructions, c.instructions);
    EXPECT_EQ(program->packet_words, c.packet_words);
  }
}

// The coordinator never depends on the tile: two transfers on different tiles (and, to host,
// with the same number of packets) get the same coordinator program.
TEST(AssembleHostProgram, CoordinatorDoesNotDependOnTheTile) {
  // Leaves the role and the three addresses fixed, so a difference between two results can come
  // only from the transfers.
  const auto coordinator = [](const HostTransfer& t) {
    return assemble_host_program(t, HostProgramRole::Coordinator, PACKET_ADDRESS, COMMAND_ADDRESS,
                                 ZERO_READ_ADDRESS);
  };
  const auto to_tile_a = coordinator(to_tile(5, 0x53000, 0x1000, 256));
  // Differs from the first in tile, tile address, host offset and size, so equality shows that
  // none of these reaches the coordinator's program to tile.
  const auto to_tile_b = coordinator(to_tile(7, 0x50000, 0, 4));
  ASSERT_TRUE(to_tile_a.has_value());
  // Compares the results whole: as the first is known to hold a program, a failure of the second
  // would also be unequal.
  EXPECT_EQ(to_tile_a, to_tile_b);

  // 17 packets each: 4096 bytes from host offset 64.
  const auto to_host_a = coordinator(to_host(0, 0x53000, 64, 4096));
  // Size and host offset stay the same here, because to host the packet count decides where the
  // coordinator's pair lies. With 17 packets it comes after 17 headers and the closing one, 18 * 8
  // = 144 bytes in.
  const auto to_host_b = coordinator(to_host(9, 0x50000, 64, 4096));
  ASSERT_TRUE(to_host_a.has_value());
  EXPECT_EQ(to_host_a, to_host_b);
  // It equals the coordinator assembled from the packet count.
  const auto from_count =
      vorelk_exchange::assemble_tile_to_host_coordinator_program(PACKET_ADDRESS, 17);
  ASSERT_TRUE(from_count.has_value());
  EXPECT_EQ(*to_host_a, *from_count);
}

// `command_address` only matters to the command read; `zero_read_address` only to the to-host
// programs that close with a zero-byte read (complete and source).
TEST(AssembleHostProgram, AddressArgumentsOnlyAffectTheProgramsThatUseThem) {
  struct Case {
    const char* name;
    HostTransfer transfer;
    HostProgramRole role;
    bool uses_command_address;
    bool uses_zero_read_address;
  };
  // Leaves out the command read as coordinator and as source, which give an error and so have no
  // program to compare.
  const Case cases[] = {
      {"command read, complete", COMMAND_READ, HostProgramRole::Complete, true, false},
      {"to tile, complete", TO_TILE, HostProgramRole::Complete, false, false},
      {"to tile, coordinator", TO_TILE, HostProgramRole::Coordinator, false, false},
      {"to tile, source", TO_TILE, HostProgramRole::Source, false, false},
      {"to host, complete", TO_HOST, HostProgramRole::Complete, false, true},
      {"to host, coordinator", TO_HOST, HostProgramRole::Coordinator, false, false},
      {"to host, source", TO_HOST, HostProgramRole::Source, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto base = assemble_host_program(c.transfer, c.role, PACKET_ADDRESS, COMMAND_ADDRESS,
                                            ZERO_READ_ADDRESS);
    // Changes one address at a time. 0x50040 differs from both defaults and stays on the 32-byte
    // grid, so the program still assembles; as the zero-read address it would turn the closing
    // header's low bits from 1 into 2.
    const auto other_command =
        assemble_host_program(c.transfer, c.role, PACKET_ADDRESS, 0x50040, ZERO_READ_ADDRESS);
    const auto other_zero_read =
        assemble_host_program(c.transfer, c.role, PACKET_ADDRESS, COMMAND_ADDRESS, 0x50040);
    ASSERT_TRUE(base.has_value());
    ASSERT_TRUE(other_command.has_value());
    ASSERT_TRUE(other_zero_read.has_value());
    // Checks both ways: a program that uses the address must change, and one that does not must
    // stay identical.
    EXPECT_EQ(*base != *other_command, c.uses_command_address);
    EXPECT_EQ(*base != *other_zero_read, c.uses_zero_read_address);
  }
}

// Checks kind, message and diagnostic separately, because different causes share the message
// `NOT_ENCODABLE`.
TEST(AssembleHostProgram, ExchangeErrorsPassThroughUnchanged) {
  struct Case {
    const char* name;
    HostTransfer transfer;
    HostProgramRole role;
    std::uint32_t packet_address;
    const char* message;
    const char* diagnostic;
  };
  const char* send_operand = "exchange schedule is not encodable: send instruction operand";
  // The 6-byte transfer fails in each role, even for the coordinator, whose words hold no size: it
  // needs the packet count, which comes from planning the transfer. The last two cases use good
  // transfers and fail on the packet address alone.
  const Case cases[] = {
      {"to host of 6 bytes, complete", to_host(0, 0x53000, 64, 6), HostProgramRole::Complete,
       PACKET_ADDRESS, NOT_ENCODABLE, "HostPacket"},
      {"to host of 6 bytes, coordinator plans first", to_host(0, 0x53000, 64, 6),
       HostProgramRole::Coordinator, PACKET_ADDRESS, NOT_ENCODABLE, "HostPacket"},
      {"to host of 6 bytes, source", to_host(0, 0x53000, 64, 6), HostProgramRole::Source,
       PACKET_ADDRESS, NOT_ENCODABLE, "HostPacket"},
      {"to host of 0 bytes, coordinator", to_host(0, 0x53000, 64, 0), HostProgramRole::Coordinator,
       PACKET_ADDRESS, NOT_ENCODABLE, "HostPacket"},
      {"to tile over two packets", to_tile(0, 0x53000, 64, 4096), HostProgramRole::Complete,
       PACKET_ADDRESS, NOT_ENCODABLE, "HostPacket"},
      {"packet address beyond the send operand", TO_TILE, HostProgramRole::Coordinator, 0x100000,
       send_operand, "Schedule(\"send instruction operand\")"},
      {"misaligned packet address", COMMAND_READ, HostProgramRole::Complete, 0x104, NOT_ENCODABLE,
       "HostPacket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = assemble_host_program(c.transfer, c.role, c.packet_address,
                                               COMMAND_ADDRESS, ZERO_READ_ADDRESS);
    ASSERT_FALSE(program.has_value());
    EXPECT_EQ(program.error().kind(), RuntimeError::Kind::Exchange);
    EXPECT_EQ(program.error().message(), c.message);
    EXPECT_EQ(program.error().diagnostic(), c.diagnostic);
  }
}

TEST(HostProgramPacketSize, CountsThePacketWordsOfTheCompleteProgram) {
  struct Case {
    const char* name;
    HostTransfer transfer;
    std::string expected;  // the byte count, or the error message
  };
  // To host, each packet adds a header of 8 bytes to a fixed 16, the closing header and the
  // coordinator's pair: 17 * 8 + 16 = 152. To tile the size stays at 24 because one packet is the
  // limit, so the 4096 bytes that work to host are refused. A transfer may end exactly on a page
  // boundary (4092 + 4 = 4096) but not pass it (4092 + 8).
  const Case cases[] = {
      {"command read: six words", command_read(8192), "24"},
      {"to tile in one packet: six words", to_tile(0, 0x53000, 64, 1024), "24"},
      {"to tile of 4 bytes", to_tile(3, 0x50000, 4092, 4), "24"},
      {"to host in 1 packet: 8 + 16", to_host(5, 0x53000, 64, 256), "24"},
      {"to host in 3 packets: 24 + 16", to_host(0, 0, 4, 100), "40"},
      {"to host in 17 packets: 136 + 16", to_host(0, 0x53000, 64, 4096), "152"},
      {"to tile over two packets", to_tile(0, 0x53000, 64, 4096), NOT_ENCODABLE},
      {"to tile crossing a page", to_tile(0, 0x50000, 4092, 8), NOT_ENCODABLE},
      {"to host of 6 bytes", to_host(0, 0x53000, 64, 6), NOT_ENCODABLE},
      {"to host of 0 bytes", to_host(0, 0x53000, 64, 0), NOT_ENCODABLE},
      {"command read at an unaligned host offset", command_read(2), NOT_ENCODABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = host_packet_size(c.transfer);
    // Folds success and failure into one string, so a size where an error is expected fails too,
    // and the mismatch prints readably.
    EXPECT_EQ(size ? std::to_string(*size) : size.error().message(), c.expected);
  }
}

// The packet size is found without assembling; it must be what assembling the complete program
// and counting its packet words gives, error included, for any transfer.
TEST(HostProgramPacketSize, AgreesWithTheAssembledProgramOnRandomTransfers) {
  // The fixed seed makes a failure repeatable, though the standard leaves the algorithm of
  // `uniform_int_distribution` open, so another standard library may draw other transfers.
  std::mt19937_64 rng(0x5EED0301);
  auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  // Values on the 4-, 32- and 64-byte grids near the limits that planning and assembly meet.
  auto near = [&](std::uint32_t edge, std::uint32_t spread, std::uint32_t grid) {
    // Centres the spread on the edge, then rounds down to the grid: edge 0x400, spread 0x800 and
    // grid 4 give 0 to 0x800, so empty transfers can occur. An edge below half the spread may wrap
    // around 32 bits to a huge value, which is well defined for unsigned arithmetic and just makes
    // one more transfer to agree on.
    return (edge + pick(0, spread) - spread / 2) / grid * grid;
  };
  int sized = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const auto direction = static_cast<HostDirection>(pick(0, 2));
    // Gives grid 4 in a quarter of the draws, and 32 or 64 in three eighths each.
    const std::uint32_t grid = pick(0, 3) == 0 ? 4 : pick(0, 1) == 0 ? 32 : 64;
    const std::uint32_t edges[] = {0x50000, 0x53F00, 0xFFF00, 0x100000};
    // Braced initialisers are evaluated left to right, so the draws happen in a fixed order. With
    // parentheses the order would be unspecified and the seed would no longer fix the transfers.
    const HostTransfer t{
        direction,
        static_cast<std::uint16_t>(pick(0, 3) == 0 ? pick(2040, 4100) : pick(0, 2047)),
        near(edges[pick(0, 3)], 0x400, grid),
        near(pick(0, 1) == 0 ? pick(0, 0x10000) : 0x20000000, 0x3000, grid),
        pick(0, 1) == 0 ? near(0x400, 0x800, 4) : near(0x8000, 0x10000, grid),
    };
    SCOPED_TRACE(::testing::PrintToString(t));
    // Uses the complete role because that is the program whose packet words `host_packet_size`
    // counts.
    const auto assembled = assemble_host_program(t, HostProgramRole::Complete, HOST_PACKET_ADDRESS,
                                                 HOST_COMMAND_ADDRESS, HOST_ZERO_READ_ADDRESS);
    const auto size = host_packet_size(t);
    if (assembled) {
      ASSERT_EQ(size, assembled->packet_words.size() * 4);
      ++sized;
    } else {
      // Equal only if the size failed as well and with the same error.
      ASSERT_EQ(size, std::unexpected(assembled.error()));
    }
  }
  // Guards against a run in which nearly every transfer is refused and the sizes are hardly
  // compared.
  EXPECT_GT(sized, 3000);
}

}  // namespace
}  // namespace vorelk_runtime

namespace vorelk_runtime {
namespace {

// Assembling into a program used before, as a run reuses one per role, gives what assembling a
// fresh one gives: nothing of the program before (its words, grown or cut by an alteration, or a
// program of another shape) is left, and the error is the same, for random transfers and roles.
TEST(AssembleHostProgram, IntoAProgramUsedBeforeAsIntoAFreshOne) {
  std::mt19937_64 rng(0x5EED0302);
  auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  // Declared outside the loop on purpose: it carries the words of earlier iterations, including
  // failed ones, into the next assembly.
  TileToHostProgram reused;
  int assembled = 0;
  for (int iteration = 0; iteration < 5000; ++iteration) {
    const auto direction = static_cast<HostDirection>(pick(0, 2));
    const auto role = static_cast<HostProgramRole>(pick(0, 2));
    // Mostly encodable values, with some tiles from 2040 to 4100 and some sizes off the 64-byte
    // grid mixed in, so that successes and errors alternate on the reused program.
    const HostTransfer t{
        direction,
        static_cast<std::uint16_t>(pick(0, 7) == 0 ? pick(2040, 4100) : pick(0, 2047)),
        0x50000 + pick(0, 0x400) / 32 * 32,
        pick(0, 0x10000) / 64 * 64,
        pick(0, 5) == 0 ? pick(1, 0x900) : pick(1, 16) * 64,
    };
    SCOPED_TRACE(::testing::PrintToString(t) + " role " + std::to_string(static_cast<int>(role)));
    TileToHostProgram fresh;
    const auto into_fresh = assemble_host_program_into(
        t, role, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS, HOST_ZERO_READ_ADDRESS, fresh);
    const auto into_reused = assemble_host_program_into(
        t, role, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS, HOST_ZERO_READ_ADDRESS, reused);
    // Compares the outcomes first; the contents are compared only after a success, so nothing is
    // asserted about what a failed assembly leaves behind.
    ASSERT_EQ(into_reused, into_fresh);
    if (into_fresh) {
      ASSERT_EQ(reused, fresh);
      ASSERT_EQ(assemble_host_program(t, role, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS,
                                      HOST_ZERO_READ_ADDRESS),
                fresh);
      ++assembled;
    }
    // An alteration, as a run's alter_program may make, before the next assembly.
    reused.packet_words.resize(pick(0, 40), 0xA1A1A1A1);
    // Up to 40 words is more than the 19 instructions of the one-packet complete program to host,
    // so the resize may cut or grow. Growing fills only the new words with the marker, so an
    // assembly that left old words in place, even where a zero belongs, would differ from the
    // fresh program.
    reused.instructions.resize(pick(0, 40), 0xB2B2B2B2);
  }
  // Without enough successes the comparison of contents above would rarely run.
  EXPECT_GT(assembled, 1500);
}

}  // namespace
}  // namespace vorelk_runtime
