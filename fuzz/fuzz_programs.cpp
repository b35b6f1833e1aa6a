// The tile programs of host transfers in every role: every assembled program whose data lies
// within a send's reach passes the independent verifier and the verifier accepts nothing else
// (the assembler checks only where each send starts); the roles of a transfer agree with
// each other; the command read agrees with the to-tile program it resembles; and the closed-form
// packet size agrees with the complete program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "describe.hpp"
#include "fuzz_check.hpp"
#include "outcome_counts.hpp"
#include "transfer_fields.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using fuzz_support::ByteReader;
using rt::HostDirection;
using rt::HostProgramRole;
using rt::HostTransfer;
using Program = std::expected<ex::TileToHostProgram, rt::RuntimeError>;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
const std::string HOST_PACKET_MESSAGE = "host exchange address or length is not encodable";
const std::string SEND_OPERAND_MESSAGE =
    "exchange schedule is not encodable: send instruction operand";
const std::string ROLE_MISMATCH_MESSAGE = "host program role does not match transfer direction";

constexpr HostProgramRole ROLES[] = {HostProgramRole::Complete, HostProgramRole::Coordinator,
                                     HostProgramRole::Source};

// The tile addresses a program is assembled and verified with.
struct Placement {
  std::uint32_t packet_address = rt::HOST_PACKET_ADDRESS;
  std::uint32_t command_address = rt::HOST_COMMAND_ADDRESS;
  std::uint32_t zero_read_address = rt::HOST_ZERO_READ_ADDRESS;
};

Program assemble(const HostTransfer& t, HostProgramRole role, const Placement& at) {
  return rt::assemble_host_program(t, role, at.packet_address, at.command_address,
                                   at.zero_read_address);
}

std::expected<void, rt::RuntimeError> verify(const ex::TileToHostProgram& program,
                                             const HostTransfer& t, HostProgramRole role,
                                             const Placement& at) {
  return rt::verify_host_program(program, t, role, at.packet_address, at.command_address,
                                 at.zero_read_address);
}

std::string describe(const HostTransfer& t, HostProgramRole role, const Placement& at) {
  static constexpr const char* DIRECTIONS[] = {"command read", "to-tile", "to-host"};
  static constexpr const char* ROLE_NAMES[] = {"complete", "coordinator", "source"};
  return fuzz_support::describe_transfer(DIRECTIONS[static_cast<int>(t.direction)], t.physical_tile,
                                         t.tile_address, t.host_offset, t.bytes) +
         " as " + ROLE_NAMES[static_cast<int>(role)] + ", " +
         fuzz_support::describe_addresses(at.packet_address, at.command_address,
                                          at.zero_read_address);
}

HostTransfer read_transfer(ByteReader& in) {
  const auto direction = static_cast<HostDirection>(in.below(3));
  const auto f = fuzz_support::read_transfer_fields(in, direction != HostDirection::ToHost);
  return {direction, f.tile, f.tile_address, f.host_offset, f.bytes};
}

// The runtime's fixed addresses, or addresses from the input near their edges (on the 8-byte
// grid of packet words unless the input says otherwise).
Placement read_placement(ByteReader& in) {
  if (in.u8() % 3 == 0) {
    return {};
  }
  Placement at;
  at.packet_address =
      in.pick<std::uint32_t>({0, 0x50000, 0x50160, 0xFFFE0, 0xFFFF8, 0x100000, U32_MAX - 7});
  if (in.u8() % 4 != 0) {
    at.packet_address = at.packet_address / 8 * 8;
  }
  at.command_address = in.pick<std::uint32_t>({0x50000, 0x53FE0, 0x54000});
  at.zero_read_address = in.pick<std::uint32_t>({0x50000, 0x50020, 0x53FE0, 0x54000});
  return at;
}

// Whether the program of `t` in `role` sends tile data that runs past a send's reach. The
// assembler makes such a program, since each of its sends starts within the reach, but the
// verifier refuses it, as every layout refuses the transfer.
bool data_past_send_reach(const HostTransfer& t, HostProgramRole role) {
  return t.direction == HostDirection::ToHost && role != HostProgramRole::Coordinator &&
         std::uint64_t{t.tile_address} + t.bytes > ex::SEND_ADDRESS_END;
}

// A failure carries an exchange error's message, or the role mismatch exactly where the role
// has no program for the direction.
void check_failure(const HostTransfer& t, HostProgramRole role, const rt::RuntimeError& error) {
  const std::string message = error.message();
  const bool mismatch =
      t.direction == HostDirection::CommandRead && role != HostProgramRole::Complete;
  if (mismatch) {
    FUZZ_CHECK(message == ROLE_MISMATCH_MESSAGE);
  } else {
    FUZZ_CHECK(message == HOST_PACKET_MESSAGE || message == SEND_OPERAND_MESSAGE);
  }
}

// The verifier refuses the program with one bit of one word flipped, and with one instruction
// dropped: the assembler gives one program only, so neither can be the program of the transfer.
void check_verifier_refuses_changes(const ex::TileToHostProgram& program, const HostTransfer& t,
                                    HostProgramRole role, const Placement& at, ByteReader& in) {
  const std::size_t words = program.instructions.size() + program.packet_words.size();
  const std::size_t index = in.u32() % words;
  const std::uint32_t bit = std::uint32_t{1} << in.below(32);
  ex::TileToHostProgram flipped = program;
  if (index < program.instructions.size()) {
    flipped.instructions[index] ^= bit;
  } else {
    flipped.packet_words[index - program.instructions.size()] ^= bit;
  }
  FUZZ_CHECK(!verify(flipped, t, role, at).has_value());

  ex::TileToHostProgram dropped = program;
  const std::size_t drop = in.u32() % program.instructions.size();
  dropped.instructions.erase(dropped.instructions.begin() + static_cast<std::ptrdiff_t>(drop));
  FUZZ_CHECK(!verify(dropped, t, role, at).has_value());
}

// A transfer, role or placement next to the given one: one field moved a little.
void move_a_little(ByteReader& in, HostTransfer& t, HostProgramRole& role, Placement& at) {
  static constexpr std::uint32_t STEPS[] = {1, 2, 4, 8, 32, 64, 256, 4096};
  const std::uint32_t step = STEPS[in.below(std::size(STEPS))];
  const std::uint32_t delta = in.boolean() ? step : 0u - step;
  switch (in.below(9)) {
    case 0:
      t.physical_tile = static_cast<std::uint16_t>(t.physical_tile + delta);
      break;
    case 1:
      t.tile_address += delta;
      break;
    case 2:
      t.host_offset += delta;
      break;
    case 3:
      // Still below the limit, so that the neighbour plans as quickly as the transfer.
      t.bytes = (t.bytes + delta) % fuzz_support::TRANSFER_BYTES_LIMIT;
      break;
    case 4:
      t.direction = static_cast<HostDirection>(in.below(3));
      break;
    case 5:
      role = ROLES[in.below(3)];
      break;
    case 6:
      at.packet_address += delta;
      break;
    case 7:
      at.command_address += delta;
      break;
    default:
      at.zero_read_address += delta;
      break;
  }
}

// The verifier accepts a program as that of another transfer, role or placement exactly when
// that one assembles to the same program and its data lies within reach.
void check_verifier_accepts_only_the_assemblers_program(const ex::TileToHostProgram& program,
                                                        const HostTransfer& t, HostProgramRole role,
                                                        const Placement& at, ByteReader& in) {
  HostTransfer other = t;
  HostProgramRole other_role = role;
  Placement other_at = at;
  move_a_little(in, other, other_role, other_at);
  const fuzz_support::InputDescription input(
      [&] { return "verified as " + describe(other, other_role, other_at); });
  const Program other_program = assemble(other, other_role, other_at);
  const bool same = other_program.has_value() && *other_program == program;
  FUZZ_CHECK(verify(program, other, other_role, other_at).has_value() ==
             (same && !data_past_send_reach(other, other_role)));
}

// Tile-to-host: the complete program is the coordinator followed by the source; its packet words
// are the source's followed by 2, 0; the coordinator's packet words are as many, 0 where the
// source supplies the words.
void check_to_host_roles(const Program& complete, const Program& coordinator,
                         const Program& source) {
  FUZZ_CHECK(complete.has_value() == (coordinator.has_value() && source.has_value()));
  if (!complete) {
    return;
  }
  std::vector<std::uint32_t> instructions = coordinator->instructions;
  instructions.insert(instructions.end(), source->instructions.begin(), source->instructions.end());
  FUZZ_CHECK(complete->instructions == instructions);
  std::vector<std::uint32_t> packet_words = source->packet_words;
  packet_words.insert(packet_words.end(), {2, 0});
  FUZZ_CHECK(complete->packet_words == packet_words);

  const std::vector<std::uint32_t>& coordinated = coordinator->packet_words;
  FUZZ_CHECK(coordinated.size() == complete->packet_words.size());
  const std::size_t supplied = source->packet_words.size();
  FUZZ_CHECK(std::all_of(coordinated.begin(),
                         coordinated.begin() + static_cast<std::ptrdiff_t>(supplied),
                         [](std::uint32_t word) { return word == 0; }));
  FUZZ_CHECK(coordinated[supplied] == 2 && coordinated[supplied + 1] == 0);
}

// To-tile: the coordinator sends the complete program's control pair, the receiver its request
// header; both exist whenever the complete program does.
void check_to_tile_roles(const Program& complete, const Program& coordinator,
                         const Program& receiver) {
  if (!complete) {
    return;
  }
  FUZZ_CHECK(coordinator.has_value() && receiver.has_value());
  const std::vector<std::uint32_t>& words = complete->packet_words;
  FUZZ_CHECK(words.size() == 6);
  FUZZ_CHECK(coordinator->packet_words ==
             std::vector<std::uint32_t>(words.begin(), words.begin() + 2));
  FUZZ_CHECK(receiver->packet_words == std::vector<std::uint32_t>(words.end() - 2, words.end()));
}

// A command read is the to-tile program of its 4-byte word into tile 0 at the command address,
// followed by the send of the command word: the same first ten instructions and the same packet
// words; and either both assemble or both fail alike.
void check_command_read(const HostTransfer& t, const Program& command_read, const Placement& at) {
  const HostTransfer to_tile{HostDirection::ToTile, 0, at.command_address, t.host_offset, 4};
  const Program read = assemble(to_tile, HostProgramRole::Complete, at);
  FUZZ_CHECK(read.has_value() == command_read.has_value());
  if (!read) {
    FUZZ_CHECK(read.error() == command_read.error());
    return;
  }
  FUZZ_CHECK(command_read->instructions.size() >= 10 && read->instructions.size() >= 10);
  FUZZ_CHECK(std::equal(read->instructions.begin(), read->instructions.begin() + 10,
                        command_read->instructions.begin()));
  FUZZ_CHECK(read->packet_words.size() == 6);
  FUZZ_CHECK(command_read->packet_words == read->packet_words);
}

// The closed-form packet size is the complete program's at the runtime's fixed addresses.
void check_packet_size(const HostTransfer& t) {
  const Program complete = assemble(t, HostProgramRole::Complete, Placement{});
  const auto size = rt::host_packet_size(t);
  FUZZ_CHECK(size.has_value() == complete.has_value());
  if (!complete) {
    FUZZ_CHECK(size.error() == complete.error());
    return;
  }
  FUZZ_CHECK(*size == 4 * complete->packet_words.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const HostTransfer t = read_transfer(in);
  const HostProgramRole role = ROLES[in.below(3)];
  const Placement at = read_placement(in);
  const fuzz_support::InputDescription input([&] { return describe(t, role, at); });

  const Program program = assemble(t, role, at);
  fuzz_support::OutcomeCounts::count(program ? "assembled" : "refused");
  if (program) {
    const auto verified = verify(*program, t, role, at);
    const fuzz_support::InputDescription refusal([&] {
      return "verifier: " + (verified ? std::string("accepted") : verified.error().message());
    });
    FUZZ_CHECK(verified.has_value() == !data_past_send_reach(t, role));
    check_verifier_refuses_changes(*program, t, role, at, in);
    check_verifier_accepts_only_the_assemblers_program(*program, t, role, at, in);
  } else {
    check_failure(t, role, program.error());
  }

  Program roles[3];
  for (const HostProgramRole r : ROLES) {
    roles[static_cast<int>(r)] = r == role ? program : assemble(t, r, at);
  }
  switch (t.direction) {
    case HostDirection::ToHost:
      check_to_host_roles(roles[0], roles[1], roles[2]);
      break;
    case HostDirection::ToTile:
      check_to_tile_roles(roles[0], roles[1], roles[2]);
      break;
    case HostDirection::CommandRead:
      check_command_read(t, roles[0], at);
      break;
  }
  check_packet_size(t);
  return 0;
}
