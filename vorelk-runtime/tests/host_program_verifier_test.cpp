#include "vorelk/runtime/host_program_verifier.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {
namespace {

using namespace test_support;
using vorelk_exchange::TileToHostProgram;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;

constexpr std::uint32_t PAGE = 4096;
constexpr std::uint32_t SEND_REACH = 0x100000;  // first tile byte address no send can read
constexpr const char* ROLE_MISMATCH = "host program role does not match transfer direction";

// The tile addresses a program is assembled and verified with, through the overloads that take
// them by name.
using Placement = HostTileAddresses;

std::expected<TileToHostProgram, RuntimeError> assemble(const HostTransfer& transfer,
                                                        HostProgramRole role,
                                                        const Placement& at = {}) {
  return assemble_host_program(transfer, role, at);
}

std::expected<void, RuntimeError> verify(const TileToHostProgram& program,
                                         const HostTransfer& transfer, HostProgramRole role,
                                         const Placement& at = {}) {
  return verify_host_program(program, transfer, role, at);
}

std::string describe(const HostTransfer& transfer, HostProgramRole role) {
  return ::testing::PrintToString(transfer) + " " + ::testing::PrintToString(role);
}

// Valid transfers of every direction at random, with random placements of their programs.
class TransferGenerator {
 public:
  explicit TransferGenerator(std::uint64_t seed) : rng_(seed) {}

  // Any size up to three pages, from a host offset anywhere in a page, near a page end or
  // 64-byte aligned, and from any word of tile memory that leaves the data within reach.
  HostTransfer to_host() {
    const std::uint32_t bytes = 4 * pick(1, pick(0, 1) == 0 ? 40 : 3000);
    std::uint32_t host = 4 * pick(0, 1 << 20);
    switch (pick(0, 2)) {
      case 0:
        host = PAGE * pick(1, 1000) - 4 * pick(1, 20);
        break;
      case 1:
        host = 64 * pick(0, 1 << 16);
        break;
      default:
        break;
    }
    const std::uint32_t tile_address = 4 * pick(0x50000 / 4, (SEND_REACH - bytes) / 4);
    return test_support::to_host(tile(), tile_address, host, bytes);
  }

  // One packet of a random to-tile stretch: every packet of a plan is a transfer of its own.
  HostTransfer to_tile() {
    while (true) {
      const auto t = tile();
      const auto plan = vorelk_exchange::plan_host_to_tile(t, 0x50000 + 32 * pick(0, 511),
                                                           4 * pick(0, 1 << 20), 4 * pick(1, 600));
      if (plan) {
        const auto& chunk = (*plan)[pick(0, static_cast<std::uint32_t>(plan->size() - 1))];
        return test_support::to_tile(t, chunk.tile_address, chunk.host_offset, chunk.bytes);
      }
    }
  }

  HostTransfer command_read() { return test_support::command_read(4 * pick(0, 1 << 24)); }

  // Packet words anywhere low in tile memory; command word and zero-byte read in the
  // host-read window.
  Placement placement() {
    return {8 * pick(0x50000 / 8, 0x60000 / 8), 0x50000 + 32 * pick(0, 511),
            0x50000 + 32 * pick(0, 511)};
  }

 private:
  std::uint32_t pick(std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng_);
  }
  std::uint16_t tile() { return static_cast<std::uint16_t>(pick(0, 2047)); }

  std::mt19937_64 rng_;
};

// ---- The verifier accepts what the assembler produces ----------------------------------------

TEST(VerifyHostProgram, AcceptsEveryAssembledProgram) {
  TransferGenerator generator(0x5645524946590001ull);
  for (int iteration = 0; iteration < 2000; ++iteration) {
    const HostTransfer transfers[] = {generator.to_host(), generator.to_tile(),
                                      generator.command_read()};
    const Placement at = generator.placement();
    for (const HostTransfer& transfer : transfers) {
      for (const HostProgramRole role : roles_of(transfer.direction)) {
        SCOPED_TRACE(describe(transfer, role));
        const auto program = assemble(transfer, role, at);
        ASSERT_TRUE(program.has_value()) << program.error().message();
        const auto verified = verify(*program, transfer, role, at);
        ASSERT_TRUE(verified.has_value()) << verified.error().message();
      }
    }
  }
}

// ---- Altered programs, each refused with its message ------------------------------------------

// Three packets, one of each kind the cut makes: 32 bytes to the page end (Short), 256 (Long)
// and the last 64 (Long). At HOST_PACKET_ADDRESS 0x50160 its complete program is:
//    0 set m8 0x600   1 put 160   2 fixed   3 xreq send (slot 4, 0x50180)   4 end
//    5 sans 1   6 fixed   7 set m8 0x605   8 put 160   9 set m8 1   10 put 166
//   11 header 0 (0x50160)   12 data 8 words from 0x53000
//   13 header 1 (0x50168)   14 data 64 words from 0x53020
//   15 header 2 (0x50170)   16 data 16 words from 0x53120
//   17 delay 1   18 close header (0x50178)   19 fixed   20 set m8 1600   21 put 160   22 end
// and its packet words: headers 0-5, the close header 6-7, the xreq words 8-9.
const HostTransfer TO_HOST = to_host(5, 0x53000, 0xFE0, 0x160);
const HostTransfer TO_TILE = to_tile(5, 0x53000, 0x1000, 256);
const HostTransfer COMMAND_READ = command_read(8192);

using Alteration = std::function<void(TileToHostProgram&)>;

Alteration set_instruction(std::size_t index, std::uint32_t word) {
  return [=](TileToHostProgram& p) { p.instructions.at(index) = word; };
}
Alteration erase_instruction(std::size_t index) {
  return [=](TileToHostProgram& p) {
    p.instructions.erase(p.instructions.begin() + static_cast<std::ptrdiff_t>(index));
  };
}
Alteration keep_instructions(std::size_t count) {
  return [=](TileToHostProgram& p) { p.instructions.resize(count); };
}
Alteration append_instruction(std::uint32_t word) {
  return [=](TileToHostProgram& p) { p.instructions.push_back(word); };
}
Alteration set_packet_word(std::size_t index, std::uint32_t word) {
  return [=](TileToHostProgram& p) { p.packet_words.at(index) = word; };
}
Alteration set_packet_words(std::size_t index, vorelk_exchange::HostPacketHeader header) {
  return [=](TileToHostProgram& p) {
    p.packet_words.at(index) = header.word0;
    p.packet_words.at(index + 1) = header.word1;
  };
}
Alteration resize_packet_words(std::size_t count) {
  return [=](TileToHostProgram& p) { p.packet_words.resize(count); };
}

std::uint32_t send(std::uint32_t words, std::uint32_t byte_address, std::uint32_t direction = 3) {
  return *vorelk_exchange::encode_send(words - 1, direction, byte_address / 4);
}

// The failure of a refused program, whose message a table row gives.
void expect_refused(const std::expected<void, RuntimeError>& verified, const std::string& message) {
  ASSERT_FALSE(verified.has_value()) << "accepted";
  EXPECT_EQ(verified.error().kind(), RuntimeError::Kind::Text);
  EXPECT_EQ(verified.error().message(), message);
}

TEST(VerifyHostProgram, RefusesAlteredProgramsWithTheirMessage) {
  struct Case {
    const char* name;
    HostTransfer transfer;
    HostProgramRole role;
    Alteration alter;
    const char* message;
  };
  using enum HostProgramRole;
  const Case cases[] = {
      // The data of a packet.
      {"dropped data send", TO_HOST, Complete, erase_instruction(14),
       "instruction 14: data send reads 2 words from 0x50170, expected 64 words from 0x53020"},
      {"dropped last data send", TO_HOST, Complete, erase_instruction(16),
       "instruction 16: delay 1 cycle, expected a data send of 16 words from 0x53120"},
      {"data send reads one word too many", TO_HOST, Complete,
       set_instruction(16, send(17, 0x53120)),
       "instruction 16: data send reads 17 words from 0x53120, the header announced 16"},
      {"data send reads one word too few", TO_HOST, Complete,
       set_instruction(16, send(15, 0x53120)),
       "instruction 16: data send reads 15 words from 0x53120, expected 16 words from 0x53120"},
      {"data read out of order", TO_HOST, Complete, set_instruction(14, send(64, 0x53024)),
       "instruction 14: data send reads 64 words from 0x53024, expected 64 words from 0x53020"},
      {"data sent the wrong way", TO_HOST, Complete, set_instruction(12, send(8, 0x53000, 2)),
       "instruction 12: data send goes towards 2, expected towards 3"},
      // Headers and the other words the pair sends read.
      {"header with a wrong host offset", TO_HOST, Complete,
       set_packet_words(2, *vorelk_exchange::tile_to_host_packet(5, 0x1040, 256)),
       "packet word 2: the header of packet 1 is tile-to-host long tile 5 host 0x1040 256 bytes, "
       "expected tile-to-host long tile 5 host 0x1000 256 bytes"},
      {"header that does not decode", TO_HOST, Complete, set_packet_word(7, 0),
       "packet word 6: the close header 0xcc028201 0x0 does not decode"},
      {"close header naming another address", TO_HOST, Source,
       set_packet_words(6, *vorelk_exchange::zero_byte_read_packet(5, 0x50040)),
       "packet word 6: the close header is zero-byte read tile 5 to 0x50040, expected zero-byte "
       "read tile 5 to 0x50020"},
      {"header send reads the wrong slot", TO_HOST, Complete, set_instruction(13, send(2, 0x50170)),
       "instruction 13: header send of packet 1 reads 2 words from 0x50170, expected 2 words from "
       "0x50168"},
      {"changed xreq word", TO_HOST, Complete, set_packet_word(8, 3),
       "packet word 8: xreq word 0x3, expected 0x2"},
      {"changed control word", TO_TILE, Coordinator, set_packet_word(1, 1),
       "packet word 1: control word 0x1, expected 0x0"},
      // The instruction stream.
      {"wrong mux", TO_HOST, Complete, set_instruction(7, 0x19800607),
       "instruction 7: set m8 to 0x607, expected set m8 to 0x605 (the mux of tile 5)"},
      {"mux put into the length register", TO_TILE, Source, set_instruction(3, 0x438080A6),
       "instruction 3: put m8 into special register 166, expected put m8 into special register "
       "160 (the mux of tile 5)"},
      {"missing close header", TO_HOST, Complete, erase_instruction(18),
       "instruction 18: fixed after-header-sends 0x41800000, expected the close header send"},
      {"program cut short", TO_HOST, Complete, keep_instructions(18),
       "instruction 18: missing, expected the close header send"},
      {"flipped bit in a fixed word", TO_HOST, Complete, set_instruction(2, 0x4180001F),
       "instruction 2: unknown 0x4180001f, expected fixed after-coordinator-mux 0x4180000f"},
      {"instruction after the end", TO_TILE, Coordinator, append_instruction(0x43A00000),
       "instruction 5: fixed program-end 0x43a00000, expected nothing after the program end"},
      {"wrong command delay", COMMAND_READ, Complete, set_instruction(11, 0x40A00047),
       "instruction 11: delay 71 cycles, expected delay 72 cycles"},
      {"command word send of two words", COMMAND_READ, Complete,
       set_instruction(12, send(2, 0x50000)),
       "instruction 12: command word send reads 2 words from 0x50000, expected 1 word from "
       "0x50000"},
      // The packet words around the sent ones.
      {"unsent word not zero", COMMAND_READ, Complete, set_packet_word(3, 9),
       "packet word 3: 0x9 is never sent, expected 0"},
      {"coordinator's place for a header not zero", TO_HOST, Coordinator, set_packet_word(4, 1),
       "packet word 4: 0x1 is never sent, expected 0"},
      {"packet word missing", TO_HOST, Source, resize_packet_words(7),
       "packet word 7: missing, expected 8 packet words"},
      {"packet word too many", TO_TILE, Source, resize_packet_words(3),
       "packet word 2: unexpected, expected 2 packet words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = assemble(c.transfer, c.role);
    ASSERT_TRUE(program.has_value()) << program.error().message();
    c.alter(*program);
    expect_refused(verify(*program, c.transfer, c.role), c.message);
  }
}

// An unaltered program checked as that of another transfer, another role or at another place,
// and transfers that no program performs.
TEST(VerifyHostProgram, RefusesTheProgramOfSomethingElse) {
  struct Case {
    const char* name;
    HostTransfer assembled;  // the program is assembled for this transfer in `role`
    HostTransfer checked;    // and verified as this transfer in `checked_role`
    HostProgramRole role;
    HostProgramRole checked_role;
    std::uint32_t packet_address;
    const char* message;
  };
  using enum HostProgramRole;
  const std::uint32_t at = HOST_PACKET_ADDRESS;
  const Case cases[] = {
      {"neighbouring host range", to_host(5, 0x53160, 0x1140, 0x160), TO_HOST, Source, Source, at,
       "packet word 0: the header of packet 0 is tile-to-host long tile 5 host 0x1140 256 bytes, "
       "expected tile-to-host short tile 5 host 0xfe0 32 bytes"},
      {"neighbouring tile", to_host(4, 0x53000, 0xFE0, 0x160), TO_HOST, Complete, Complete, at,
       "instruction 7: set m8 to 0x604, expected set m8 to 0x605 (the mux of tile 5)"},
      {"transfer of one packet more", to_host(5, 0x53000, 0xFE0, 0x240), TO_HOST, Coordinator,
       Coordinator, at, "packet word 10: unexpected, expected 10 packet words"},
      {"to-tile tile on the same host link", to_tile(7, 0x53000, 0x1000, 256), TO_TILE, Complete,
       Complete, at,
       "packet word 4: the request header is host-to-tile long tile 7 to 0x53000 host 0x1000 256 "
       "bytes, expected host-to-tile long tile 5 to 0x53000 host 0x1000 256 bytes"},
      {"command read of another host offset", command_read(4096), COMMAND_READ, Complete, Complete,
       at,
       "packet word 4: the request header is host-to-tile short tile 0 to 0x50000 host 0x1000 4 "
       "bytes, expected host-to-tile short tile 0 to 0x50000 host 0x2000 4 bytes"},
      {"source checked as complete", TO_HOST, TO_HOST, Source, Complete, at,
       "packet word 8: missing, expected 10 packet words"},
      {"command read as coordinator", COMMAND_READ, COMMAND_READ, Complete, Coordinator, at,
       ROLE_MISMATCH},
      {"command read as source", COMMAND_READ, COMMAND_READ, Complete, Source, at, ROLE_MISMATCH},
      {"packet words off the pair grid", TO_TILE, TO_TILE, Coordinator, Coordinator, at + 4,
       "packet address 0x50164 is not a multiple of 8"},
      // Transfers that no program performs.
      {"to-tile transfer of two packets", TO_TILE, to_tile(5, 0x53000, 0x1000, 2048), Complete,
       Complete, at,
       "transfer: its 2048 bytes take more than one packet (1024 in the first), a to-tile program "
       "moves one"},
      {"to-tile transfer crossing a page", TO_TILE, to_tile(5, 0x53000, 0xFFC, 8), Source, Source,
       at,
       "transfer: its 8 bytes take more than one packet (4 in the first), a to-tile program moves "
       "one"},
      {"to-host transfer of no bytes", TO_HOST, to_host(5, 0x53000, 64, 0), Coordinator,
       Coordinator, at, "transfer: no bytes to move"},
      {"to-host transfer of a part word", TO_HOST, to_host(5, 0x53000, 64, 6), Coordinator,
       Coordinator, at, "transfer: byte count 6 is not a multiple of 4"},
      {"to-host transfer from a host offset off the word grid", TO_HOST,
       to_host(5, 0x53000, 0x42, 8), Coordinator, Coordinator, at,
       "transfer: host offset 0x42 is not a multiple of 4"},
      {"to-host transfer from a tile address off the word grid", TO_HOST,
       to_host(5, 0x53002, 64, 8), Complete, Complete, at,
       "transfer: tile address 0x53002 is not a multiple of 4"},
      {"to-host transfer from a tile no header names", TO_HOST, to_host(4096, 0x53000, 64, 8),
       Coordinator, Coordinator, at, "transfer: tile 4096 is beyond tile 4095"},
      {"to-host transfer with a Short packet exactly at the Short reach",
       to_host(5, 0x53000, 64, 4), to_host(5, 0x53000, 0x20000000, 4), Coordinator, Coordinator, at,
       "transfer: packet 0 is a Short packet at host offset 0x20000000, beyond 0x1ffffffc"},
      {"to-host transfer past 32 bits of host memory", TO_HOST,
       to_host(5, 0x53000, 0xFFFFFF00, 0x100), Coordinator, Coordinator, at,
       "transfer: host range ends at 0x100000000, beyond 0xffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = assemble(c.assembled, c.role);
    ASSERT_TRUE(program.has_value()) << program.error().message();
    expect_refused(
        verify(*program, c.checked, c.checked_role, {.packet_address = c.packet_address}),
        c.message);
  }
}

// A send names only where it starts, so the assembler makes programs whose last data send starts
// below the reach of a send and runs past it; the verifier refuses every send that reads past,
// at its instruction, and accepts one that ends exactly there.
TEST(VerifyHostProgram, RefusesSendsThatReadPastTheReach) {
  struct Case {
    const char* name;
    HostTransfer transfer;
    HostProgramRole role;
    Alteration alter;
    const char* message;  // nullptr: accepted
  };
  using enum HostProgramRole;
  const Alteration none = [](TileToHostProgram&) {};
  const Case cases[] = {
      {"data ending at the reach", to_host(5, 0xFFFF4, 64, 12), Complete, none, nullptr},
      {"data one word past", to_host(5, 0xFFFF8, 64, 12), Complete, none,
       "instruction 12: data send reads 3 words from 0xffff8, past the end of a send's reach at "
       "0x100000"},
      {"data of the source part past", to_host(5, 0xFFFFC, 64, 12), Source, none,
       "instruction 7: data send reads 3 words from 0xffffc, past the end of a send's reach at "
       "0x100000"},
      {"the coordinator sends no data", to_host(5, 0xFFFFC, 64, 12), Coordinator, none, nullptr},
      {"a Long packet one word past", to_host(5, 0xFFF04, 64, 256), Complete, none,
       "instruction 12: data send reads 64 words from 0xfff04, past the end of a send's reach at "
       "0x100000"},
      {"a header send altered to read past", TO_HOST, Complete,
       set_instruction(11, send(2, 0xFFFFC)),
       "instruction 11: header send of packet 0 reads 2 words from 0xffffc, past the end of a "
       "send's reach at 0x100000"},
      {"a command word send altered to read past", COMMAND_READ, Complete,
       set_instruction(12, send(2, 0xFFFFC)),
       "instruction 12: command word send reads 2 words from 0xffffc, past the end of a send's "
       "reach at 0x100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = assemble(c.transfer, c.role);
    ASSERT_TRUE(program.has_value()) << program.error().message();
    c.alter(*program);
    const auto verified = verify(*program, c.transfer, c.role);
    if (c.message == nullptr) {
      EXPECT_TRUE(verified.has_value()) << verified.error().message();
    } else {
      expect_refused(verified, c.message);
    }
  }
}

// A header of the wrong kind whose other fields all match: a tile-to-host header decodes with
// tile address 0, so against a transfer to tile address 0 the kind is the only difference.
TEST(VerifyHostProgram, RefusesARequestHeaderOfAnotherKind) {
  struct Case {
    const char* name;
    HostTransfer assembled;
    HostTransfer checked;
    HostProgramRole role;
    std::size_t header_word;
    Placement checked_at;
    const char* message;
  };
  using enum HostProgramRole;
  const Case cases[] = {
      {"to-tile request",
       to_tile(5, 0x53000, 0x1000, 256),
       to_tile(5, 0, 0x1000, 256),
       Complete,
       4,
       {},
       "packet word 4: the request header is tile-to-host long tile 5 host 0x1000 256 bytes, "
       "expected host-to-tile long tile 5 to 0x0 host 0x1000 256 bytes"},
      {"to-tile request of the receiver",
       to_tile(5, 0x53000, 0x1000, 256),
       to_tile(5, 0, 0x1000, 256),
       Source,
       0,
       {},
       "packet word 0: the request header is tile-to-host long tile 5 host 0x1000 256 bytes, "
       "expected host-to-tile long tile 5 to 0x0 host 0x1000 256 bytes"},
      {"command read",
       command_read(0x2000),
       command_read(0x2000),
       Complete,
       4,
       {.command_address = 0},
       "packet word 4: the request header is tile-to-host short tile 0 host 0x2000 4 bytes, "
       "expected host-to-tile short tile 0 to 0x0 host 0x2000 4 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = assemble(c.assembled, c.role);
    ASSERT_TRUE(program.has_value()) << program.error().message();
    const auto header = vorelk_exchange::tile_to_host_packet(
        c.checked.physical_tile, c.checked.host_offset, c.checked.bytes);
    ASSERT_TRUE(header.has_value());
    set_packet_words(c.header_word, *header)(*program);
    expect_refused(verify(*program, c.checked, c.role, c.checked_at), c.message);
  }
}

// ---- Properties ------------------------------------------------------------------------------

// A few transfers of each direction, small and multi-page, aligned and not.
std::vector<HostTransfer> sample_transfers() {
  return {
      TO_HOST,
      to_host(2047, 0x50004, 0x1FFC, 0x1010),
      to_host(0, 0xFFFF0, 64, 16),
      TO_TILE,
      to_tile(1234, 0x53FE0, 0x3FC4, 60),
      COMMAND_READ,
      command_read(0x1FFC),
  };
}

// Every single bit of the instruction words and packet words matters, and so does every
// instruction: flipping one bit, or dropping one instruction, of a valid program is refused.
TEST(VerifyHostProgramProperties, EveryBitAndInstructionMatters) {
  for (const HostTransfer& transfer : sample_transfers()) {
    for (const HostProgramRole role : roles_of(transfer.direction)) {
      SCOPED_TRACE(describe(transfer, role));
      const auto program = assemble(transfer, role);
      ASSERT_TRUE(program.has_value()) << program.error().message();
      ASSERT_TRUE(verify(*program, transfer, role).has_value());
      for (const bool in_instructions : {true, false}) {
        const std::size_t words =
            in_instructions ? program->instructions.size() : program->packet_words.size();
        for (std::size_t index = 0; index < words; ++index) {
          for (std::uint32_t bit = 0; bit < 32; ++bit) {
            TileToHostProgram altered = *program;
            auto& word =
                in_instructions ? altered.instructions[index] : altered.packet_words[index];
            word ^= std::uint32_t{1} << bit;
            EXPECT_FALSE(verify(altered, transfer, role).has_value())
                << (in_instructions ? "instruction " : "packet word ") << index << " bit " << bit;
          }
        }
      }
      for (std::size_t index = 0; index < program->instructions.size(); ++index) {
        TileToHostProgram altered = *program;
        erase_instruction(index)(altered);
        EXPECT_FALSE(verify(altered, transfer, role).has_value()) << "dropped " << index;
      }
    }
  }
}

// Transfers close to `t`: one field moved a little, or the tile on the same host link.
std::vector<HostTransfer> neighbours(const HostTransfer& t) {
  const auto tile = [&](int delta) {
    HostTransfer n = t;
    n.physical_tile = static_cast<std::uint16_t>(t.physical_tile + delta);
    return n;
  };
  std::vector<HostTransfer> result = {tile(1), t};
  if (t.physical_tile >= 2) {
    result.push_back(tile(-2));  // tiles 2 apart share their mux value
  }
  for (const std::uint32_t delta : {4u, 64u, 4096u}) {
    HostTransfer n = t;
    n.tile_address += delta;
    result.push_back(n);
    n = t;
    n.host_offset += delta;
    result.push_back(n);
    n = t;
    n.bytes += delta;
    result.push_back(n);
  }
  return result;
}

// The verifier accepts exactly what the assembler gives: a program of one transfer and role
// passes as another transfer and role precisely when that one assembles to the same program.
TEST(VerifyHostProgramProperties, AcceptsExactlyTheAssemblersProgram) {
  TransferGenerator generator(0x5645524946590002ull);
  int accepted_as_other = 0;
  int refused = 0;
  for (int iteration = 0; iteration < 150; ++iteration) {
    const HostTransfer transfers[] = {generator.to_host(), generator.to_tile(),
                                      generator.command_read()};
    for (const HostTransfer& transfer : transfers) {
      for (const HostProgramRole role : roles_of(transfer.direction)) {
        const auto program = assemble(transfer, role);
        ASSERT_TRUE(program.has_value()) << program.error().message();
        for (const HostTransfer& other : neighbours(transfer)) {
          for (const HostProgramRole other_role : roles_of(other.direction)) {
            if (other == transfer && other_role == role) {
              continue;
            }
            SCOPED_TRACE(describe(transfer, role) + " as " + describe(other, other_role));
            const auto other_program = assemble(other, other_role);
            const bool same = other_program.has_value() && *other_program == *program;
            EXPECT_EQ(verify(*program, other, other_role).has_value(), same);
            ++(same ? accepted_as_other : refused);
          }
        }
      }
    }
  }
  // Coordinators do not depend on the tile, so some programs pass as another transfer's.
  EXPECT_GT(accepted_as_other, 100);
  EXPECT_GT(refused, 1000);
}

// Random graphs that mostly lay out. Inputs land in the host-read window from 32-byte aligned
// file offsets, as to-tile planning needs; outputs come from any word of tile memory and any
// 4-byte aligned file offset. Some output slices are what no program can perform: on tiles
// above 2047 (no close header names them), with data around and beyond the reach of a send, or
// so far into host memory that the command page behind them is out of a Short packet's reach.
class LayoutGraphGenerator {
 public:
  explicit LayoutGraphGenerator(std::uint64_t seed) : rng_(seed) {}

  ExecutableGraph next() { return graph(bindings(false), bindings(true)); }

 private:
  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }

  std::vector<Binding> bindings(bool outputs) {
    std::vector<Binding> result(pick(0, 3));
    for (Binding& b : result) {
      b = binding({});
      const std::uint64_t count = pick(1, 3);
      for (std::uint64_t i = 0; i < count; ++i) {
        b.slices.push_back(outputs ? output_slice() : input_slice());
      }
    }
    return result;
  }

  RegionSlice input_slice() {
    return region(static_cast<std::uint32_t>(pick(0, 2047)),
                  static_cast<std::uint32_t>(0x50000 + 32 * pick(0, 127)), 32 * pick(0, 400),
                  4 * pick(1, 1500));
  }

  RegionSlice output_slice() {
    RegionSlice r = region(static_cast<std::uint32_t>(pick(0, 2047)),
                           static_cast<std::uint32_t>(4 * pick(0x50000 / 4, 0x60000 / 4)),
                           4 * pick(0, 3000), 4 * pick(1, 2500));
    switch (pick(0, 19)) {
      case 0:
        r.tile = static_cast<std::uint32_t>(pick(2040, 2100));
        break;
      case 1:
        r.tile = static_cast<std::uint32_t>(pick(4090, 4095));
        break;
      case 2:
        r.tile_address = static_cast<std::uint32_t>(SEND_REACH + 4 * pick(0, 8) - 4 * pick(0, 64));
        r.size = 4 * pick(1, 64);
        break;
      case 3:
        // A data end around 2^29, where the command read's Short packet stops reaching.
        r.file_offset = 0x20000000 - 4096 * pick(0, 2) - 4 * pick(15, 40);
        r.size = 4;
        break;
      default:
        break;
    }
    return r;
  }

  std::mt19937_64 rng_;
};

TEST(VerifyHostProgramProperties, EveryTransferOfEveryLayoutAssemblesAndVerifies) {
  LayoutGraphGenerator generator(0x5645524946590003ull);
  int layouts = 0;
  for (int iteration = 0; iteration < 400; ++iteration) {
    SCOPED_TRACE("graph " + std::to_string(iteration));
    const auto layout = build_host_layout(generator.next());
    if (!layout) {
      continue;
    }
    ++layouts;
    std::vector<HostTransfer> transfers = layout->inputs;
    transfers.insert(transfers.end(), layout->outputs.begin(), layout->outputs.end());
    for (const HostTransfer& transfer : transfers) {
      for (const HostProgramRole role : roles_of(transfer.direction)) {
        SCOPED_TRACE(describe(transfer, role));
        const auto program = assemble(transfer, role);
        ASSERT_TRUE(program.has_value()) << "does not assemble: " << program.error().message();
        const auto verified = verify(*program, transfer, role);
        ASSERT_TRUE(verified.has_value()) << verified.error().message();
      }
    }
  }
  EXPECT_GT(layouts, 200);
}

}  // namespace
}  // namespace vorelk_runtime
