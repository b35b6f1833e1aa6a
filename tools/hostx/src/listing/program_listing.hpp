#pragma once

// One assembled tile program laid out for reading: every instruction word decoded, every packet
// word with its tile address, the instruction that sends it and, where a pair send reads a
// header, the decoded header; and what the verifier says of the program.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vorelk/runtime.hpp"

namespace hostx {

// What to assemble, with the runtime's fixed tile addresses by default.
struct ProgramRequest {
  vorelk_runtime::HostTransfer transfer;
  vorelk_runtime::HostProgramRole role = vorelk_runtime::HostProgramRole::Complete;
  std::uint32_t packet_address = vorelk_runtime::HOST_PACKET_ADDRESS;
  std::uint32_t command_address = vorelk_runtime::HOST_COMMAND_ADDRESS;
  std::uint32_t zero_read_address = vorelk_runtime::HOST_ZERO_READ_ADDRESS;
};

struct InstructionLine {
  std::uint32_t word;
  vorelk_exchange::Instruction instruction;
};

struct PacketWordLine {
  std::uint64_t address;  // tile byte address of the word
  std::uint32_t word;
  // The first instruction that sends the word; none when no send reads it.
  std::optional<std::size_t> sent_by;
  // On the first word of a pair that one two-word send reads, the header the pair holds, when
  // it decodes as one.
  std::optional<vorelk_exchange::DecodedHostPacketHeader> header;
};

struct ProgramListing {
  ProgramRequest request;
  std::vector<InstructionLine> instructions;
  std::vector<PacketWordLine> packet_words;
  // Empty when verify_host_program accepts the program, otherwise its message.
  std::optional<std::string> verification_failure;
};

// Whether the listing shows the request's zero-read address: a command read closes with no
// zero-byte read, so its listing shows none.
[[nodiscard]] bool lists_zero_read_address(const ProgramRequest& request);

// What the verifier says of the listed program: "verified", or its message.
[[nodiscard]] std::string verification_text(const ProgramListing& listing);

// Assembles the requested program and lays it out, or fails with the runtime's error.
[[nodiscard]] std::expected<ProgramListing, vorelk_runtime::RuntimeError> list_program(
    const ProgramRequest& request);

// Lays out an assembled program whose packet words lie at `request.packet_address`, and
// verifies it against the request.
[[nodiscard]] ProgramListing list_assembled_program(
    const ProgramRequest& request, const vorelk_exchange::TileToHostProgram& program);

}  // namespace hostx
