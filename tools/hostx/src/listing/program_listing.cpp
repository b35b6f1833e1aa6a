/*
 * Lays out one tile program for reading and records the verifier's verdict beside it. The packet
 * words are listed first, then the instructions are decoded in program order, and each send goes
 * back to mark the packet words it reads. A program that the verifier refuses still yields a full
 * listing with the message in it; only a failed assembly makes list_program return an error.
 */
#include "listing/program_listing.hpp"

#include <string_view>
#include <variant>

#include "vorelk/propagate.hpp"

namespace hostx {
namespace {

using vorelk_exchange::SendInstruction;

constexpr std::uint64_t WORD_BYTES = 4;
constexpr std::string_view VERIFIED = "verified";

// Marks the packet words that the send at `index` reads, and decodes the pair that a two-word
// send reads.
void follow_send(std::vector<PacketWordLine>& words, std::uint32_t packet_address,
                 std::size_t index, const SendInstruction& send) {
  // `base_word` counts four-byte words from tile address 0, so 0x14000 means byte 0x50000.
  // Widening first keeps the product from wrapping in 32 bits.
  const std::uint64_t first_byte = std::uint64_t{send.base_word} * WORD_BYTES;
  const std::uint64_t count = std::uint64_t{send.count_minus_one} + 1;
  // A send that starts below the packet words, or not on a word boundary relative to them, marks
  // nothing. With packet address 0x50000, first byte 0x50008 gives word 2.
  if (first_byte < packet_address || (first_byte - packet_address) % WORD_BYTES != 0) {
    return;
  }
  const std::uint64_t first = (first_byte - packet_address) / WORD_BYTES;
  // The second bound stops a send that runs past the packet words at the last listed one.
  for (std::uint64_t word = first; word < first + count && word < words.size(); ++word) {
    auto& line = words[static_cast<std::size_t>(word)];
    // Sends are followed in program order, so keeping a mark that is already set leaves the
    // earliest sender.
    if (!line.sent_by) {
      line.sent_by = index;
    }
  }
  // Both words of the pair must be listed before they are read; the decoded header goes on the
  // first one.
  if (count == 2 && first + 1 < words.size()) {
    auto& line = words[static_cast<std::size_t>(first)];
    const auto header = vorelk_exchange::decode_host_packet_header(
        {line.word, words[static_cast<std::size_t>(first + 1)].word});
    if (header) {
      line.header = *header;
    }
  }
}

}  // namespace

ProgramListing list_assembled_program(const ProgramRequest& request,
                                      const vorelk_exchange::TileToHostProgram& program) {
  ProgramListing listing{.request = request,
                         .instructions = {},
                         .packet_words = {},
                         .verification_failure = std::nullopt};
  // This loop must finish before the instructions are followed: follow_send stops at the size of
  // this list, and would mark nothing in an empty one.
  for (std::size_t index = 0; index < program.packet_words.size(); ++index) {
    listing.packet_words.push_back({std::uint64_t{request.packet_address} + WORD_BYTES * index,
                                    program.packet_words[index], std::nullopt, std::nullopt});
  }
  for (std::size_t index = 0; index < program.instructions.size(); ++index) {
    const std::uint32_t word = program.instructions[index];
    const vorelk_exchange::Instruction instruction = vorelk_exchange::decode_instruction(word);
    if (const auto* send = std::get_if<SendInstruction>(&instruction)) {
      follow_send(listing.packet_words, request.packet_address, index, *send);
    }
    listing.instructions.push_back({word, instruction});
  }
  const auto verdict = vorelk_runtime::verify_host_program(
      program, request.transfer, request.role, request.packet_address, request.command_address,
      request.zero_read_address);
  if (!verdict) {
    listing.verification_failure = verdict.error().message();
  }
  return listing;
}

bool lists_zero_read_address(const ProgramRequest& request) {
  return request.transfer.direction != vorelk_runtime::HostDirection::CommandRead;
}

std::string verification_text(const ProgramListing& listing) {
  return listing.verification_failure.value_or(std::string(VERIFIED));
}

std::expected<ProgramListing, vorelk_runtime::RuntimeError> list_program(
    const ProgramRequest& request) {
  // Only an assembly error leaves here; the verifier runs later, on the assembled program.
  VORELK_TRY(const auto program, vorelk_runtime::assemble_host_program(
                                     request.transfer, request.role, request.packet_address,
                                     request.command_address, request.zero_read_address));
  return list_assembled_program(request, program);
}

}  // namespace hostx
