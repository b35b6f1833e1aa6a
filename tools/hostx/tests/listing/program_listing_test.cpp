#include "listing/program_listing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "json/program_json.hpp"
#include "listing/program_text.hpp"

namespace hostx {
namespace {

namespace ex = vorelk_exchange;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostProgramRole;
using vorelk_runtime::HostTransfer;

// The cases leave the request's addresses at their defaults, so the closing header matches only if
// the default zero-read address is this one.
constexpr std::uint32_t ZERO_READ = vorelk_runtime::HOST_ZERO_READ_ADDRESS;

// The program of the request, assembled as list_program assembles it, for a test to tamper with.
std::expected<ex::TileToHostProgram, vorelk_runtime::RuntimeError> assembled(
    const ProgramRequest& request) {
  return vorelk_runtime::assemble_host_program(request.transfer, request.role,
                                               request.packet_address, request.command_address,
                                               request.zero_read_address);
}

ex::DecodedHostPacketHeader decoded(
    const std::expected<ex::HostPacketHeader, ex::ExchangeError>& header) {
  EXPECT_TRUE(header.has_value());
  const auto fields = ex::decode_host_packet_header(*header);
  EXPECT_TRUE(fields.has_value());
  return *fields;
}

// The headers a to-host program sends, made by the exchange encoders: one per planned packet,
// then the zero-byte read that closes the program.
std::vector<ex::DecodedHostPacketHeader> to_host_headers(const HostTransfer& transfer) {
  // Order matters: at_pairs turns a header's index into its place in the packet, with the
  // zero-byte read last.
  std::vector<ex::DecodedHostPacketHeader> headers;
  const auto chunks = ex::plan_tile_to_host(transfer.physical_tile, transfer.tile_address,
                                            transfer.host_offset, transfer.bytes);
  EXPECT_TRUE(chunks.has_value());
  for (const auto& chunk : *chunks) {
    headers.push_back(decoded(chunk.header));
  }
  headers.push_back(decoded(ex::zero_byte_read_packet(transfer.physical_tile, ZERO_READ)));
  return headers;
}

ex::DecodedHostPacketHeader to_tile_header(const HostTransfer& transfer) {
  return decoded(ex::host_to_tile_packet(transfer.physical_tile, transfer.tile_address,
                                         transfer.host_offset, transfer.bytes));
}

// A word index in neither headers nor unsent is still checked: it must be sent and show no header,
// as with the second word of a header or the xreq pair.
struct ListingCase {
  std::string name;
  HostTransfer transfer;
  HostProgramRole role;
  // The headers expected at packet word indices, and the packet words that no send reads.
  std::map<std::size_t, ex::DecodedHostPacketHeader> headers;
  std::set<std::size_t> unsent;
  std::size_t packet_words;
};

// A header fills two words and is listed at the first: the third header goes to word 4, and word 5
// has no entry.
std::map<std::size_t, ex::DecodedHostPacketHeader> at_pairs(
    const std::vector<ex::DecodedHostPacketHeader>& headers) {
  std::map<std::size_t, ex::DecodedHostPacketHeader> placed;
  for (std::size_t pair = 0; pair < headers.size(); ++pair) {
    placed.emplace(2 * pair, headers[pair]);
  }
  return placed;
}

std::vector<ListingCase> listing_cases() {
  const HostTransfer large{HostDirection::ToHost, 0, 0x53000, 0x40, 4096};
  const HostTransfer uneven{HostDirection::ToHost, 5, 0x53000, 0x40, 300};
  const HostTransfer last_tile{HostDirection::ToHost, 2047, 0x53f00, 0x1f80, 4};
  const HostTransfer to_tile{HostDirection::ToTile, 7, 0x53fc0, 0x1000, 64};
  const HostTransfer command{HostDirection::CommandRead, 0, vorelk_runtime::HOST_COMMAND_ADDRESS,
                             0x2000, 4};
  std::vector<ListingCase> cases;
  for (const HostTransfer& transfer : {large, uneven, last_tile}) {
    const auto headers = to_host_headers(transfer);
    const std::size_t header_words = 2 * headers.size();
    // Complete: the headers, then the xreq pair that the coordinating part sends.
    cases.push_back({"to-host complete " + std::to_string(transfer.bytes),
                     transfer,
                     HostProgramRole::Complete,
                     at_pairs(headers),
                     {},
                     header_words + 2});
    cases.push_back({"to-host source " + std::to_string(transfer.bytes),
                     transfer,
                     HostProgramRole::Source,
                     at_pairs(headers),
                     {},
                     header_words});
    // Coordinator: the header slots are left to the source and stay unsent.
    std::set<std::size_t> slots;
    // With three headers, words 0 to 5 are unsent and the pair at 6 and 7 is sent.
    for (std::size_t word = 0; word < header_words; ++word) {
      slots.insert(word);
    }
    cases.push_back({"to-host coordinator " + std::to_string(transfer.bytes),
                     transfer,
                     HostProgramRole::Coordinator,
                     {},
                     slots,
                     header_words + 2});
  }
  // A host read: the control pair, two unsent words, then the request header.
  cases.push_back({"to-tile complete",
                   to_tile,
                   HostProgramRole::Complete,
                   {{4, to_tile_header(to_tile)}},
                   {2, 3},
                   6});
  // Alone, the coordinator keeps just the control pair and the source just the header, which moves
  // from word 4 to word 0.
  cases.push_back({"to-tile coordinator", to_tile, HostProgramRole::Coordinator, {}, {}, 2});
  cases.push_back(
      {"to-tile source", to_tile, HostProgramRole::Source, {{0, to_tile_header(to_tile)}}, {}, 2});
  // Complete is the one role tried for a command read; the last test shows the runtime refusing it
  // for a source.
  cases.push_back({"command read",
                   command,
                   HostProgramRole::Complete,
                   {{4, to_tile_header(command)}},
                   {2, 3},
                   6});
  return cases;
}

// The listing shows a header exactly where a pair send reads one, and marks every packet word
// that no send reads.
TEST(ProgramListing, HeadersAreThePairsThatSendsRead) {
  for (const ListingCase& c : listing_cases()) {
    SCOPED_TRACE(c.name);
    const auto listing = list_program({c.transfer, c.role});
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    EXPECT_EQ(listing->verification_failure, std::nullopt);
    ASSERT_EQ(listing->packet_words.size(), c.packet_words);
    for (std::size_t index = 0; index < listing->packet_words.size(); ++index) {
      SCOPED_TRACE("packet word " + std::to_string(index));
      const PacketWordLine& word = listing->packet_words[index];
      EXPECT_EQ(word.address, vorelk_runtime::HOST_PACKET_ADDRESS + 4 * index);
      const auto header = c.headers.find(index);
      if (header == c.headers.end()) {
        EXPECT_EQ(word.header, std::nullopt);
      } else {
        EXPECT_EQ(word.header, header->second);
      }
      EXPECT_EQ(word.sent_by.has_value(), !c.unsent.contains(index));
      if (word.sent_by) {
        // The sender is a send that reads this word.
        const auto* send =
            std::get_if<ex::SendInstruction>(&listing->instructions[*word.sent_by].instruction);
        ASSERT_NE(send, nullptr);
        // base_word counts in words, so it is multiplied by 4 to give a byte address, and
        // count_minus_one is one short of the length. Base word 0x100 with count_minus_one 1
        // covers 0x400 up to but not including 0x408. The 64-bit cast keeps the product from
        // overflowing a narrower type.
        EXPECT_LE(std::uint64_t{send->base_word} * 4, word.address);
        EXPECT_GT((std::uint64_t{send->base_word} + send->count_minus_one + 1) * 4, word.address);
      }
    }
  }
}

// A pair that holds a header but that no send reads is no header of the program.
TEST(ProgramListing, UnsentPairIsNoHeaderEvenWhenItDecodes) {
  const ProgramRequest request{{HostDirection::ToHost, 5, 0x53000, 0x40, 300},
                               HostProgramRole::Source};
  auto program = assembled(request);
  ASSERT_TRUE(program.has_value());
  // A first listing of the untouched program finds the instruction that sends word 0, so the test
  // does not depend on its index.
  const auto first_header_send = list_assembled_program(request, *program).packet_words[0].sent_by;
  ASSERT_TRUE(first_header_send.has_value());
  // Only the instruction changes; the packet still holds the header's two words, so a listing that
  // decoded pairs without looking at the sends would show it.
  program->instructions[*first_header_send] = std::to_underlying(ex::FixedWord::AfterHeaderSends);

  const ProgramListing listing = list_assembled_program(request, *program);
  EXPECT_EQ(listing.packet_words[0].sent_by, std::nullopt);
  EXPECT_EQ(listing.packet_words[0].header, std::nullopt);
  // Word 2 starts the second header, which another instruction sends, so losing the first send
  // leaves it in place.
  EXPECT_TRUE(listing.packet_words[2].header.has_value());
  EXPECT_TRUE(listing.verification_failure.has_value());
}

// Only a send of two words reads a header: one of four words from the same pair reads data,
// whatever the words hold.
TEST(ProgramListing, LongerSendOverAPairReadsNoHeader) {
  const ProgramRequest request{{HostDirection::ToHost, 5, 0x53000, 0x40, 300},
                               HostProgramRole::Source};
  auto program = assembled(request);
  ASSERT_TRUE(program.has_value());
  const auto first_header_send = list_assembled_program(request, *program).packet_words[0].sent_by;
  ASSERT_TRUE(first_header_send.has_value());
  auto send = std::get<ex::SendInstruction>(
      ex::decode_instruction(program->instructions[*first_header_send]));
  ASSERT_EQ(send.count_minus_one, 1U);
  send.count_minus_one = 3;
  const auto longer = ex::encode_instruction(send);
  ASSERT_TRUE(longer.has_value());
  program->instructions[*first_header_send] = *longer;

  const ProgramListing listing = list_assembled_program(request, *program);
  EXPECT_EQ(listing.packet_words[0].sent_by, first_header_send);
  EXPECT_EQ(listing.packet_words[0].header, std::nullopt);
}

// A word that two sends read is listed as sent by the first of them.
TEST(ProgramListing, WordReadTwiceIsSentByTheFirstSend) {
  const ProgramRequest request{{HostDirection::ToHost, 5, 0x53000, 0x40, 300},
                               HostProgramRole::Source};
  auto program = assembled(request);
  ASSERT_TRUE(program.has_value());
  const auto first_header_send = list_assembled_program(request, *program).packet_words[0].sent_by;
  ASSERT_TRUE(first_header_send.has_value());
  const std::size_t last = program->instructions.size() - 1;
  ASSERT_GT(last, *first_header_send);
  program->instructions[last] = program->instructions[*first_header_send];

  const ProgramListing listing = list_assembled_program(request, *program);
  EXPECT_EQ(listing.packet_words[0].sent_by, first_header_send);
  EXPECT_EQ(listing.packet_words[1].sent_by, first_header_send);
}

// A program the verifier refuses is listed all the same, with the verifier's message.
TEST(ProgramListing, VerifierMessageComesThroughForATamperedProgram) {
  const ProgramRequest request{{HostDirection::ToHost, 5, 0x53000, 64, 4096},
                               HostProgramRole::Complete};
  auto program = assembled(request);
  ASSERT_TRUE(program.has_value());
  // As the message below shows, this flip takes one word off the send: the length is kept less
  // one, so 64 is stored as 63, and clearing the lowest bit of that gives 62, read as 63 words.
  program->instructions[12] ^= 1u << 21;

  const ProgramListing listing = list_assembled_program(request, *program);
  const std::string message =
      "instruction 12: data send reads 63 words from 0x53000, expected 64 words from 0x53000";
  EXPECT_EQ(listing.verification_failure, message);
  EXPECT_EQ(listing.instructions.size(), program->instructions.size());
  EXPECT_EQ(listing.instructions[12].word, program->instructions[12]);

  const auto json = program_to_json(listing);
  // Both outputs carry the verifier's message unchanged: the JSON as verification beside a false
  // verified, the text on an indented line under its own heading.
  EXPECT_EQ(json["verified"], false);
  EXPECT_EQ(json["verification"], message);
  EXPECT_NE(program_text(listing).find("\nVerification\n  " + message + "\n"), std::string::npos);
}

TEST(ProgramListing, RuntimesRefusalComesThrough) {
  // Source is a role this direction does not take; with no program made, the result holds the
  // runtime's error instead of a listing.
  const auto listing =
      list_program({{HostDirection::CommandRead, 0, 0x50000, 0x2000, 4}, HostProgramRole::Source});
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().message(), "host program role does not match transfer direction");
}

}  // namespace
}  // namespace hostx
