/*
 * Turns a program listing into one JSON object held in memory, with the request's transfer, role
 * and addresses first, then the instructions and packet words, and the verification result last.
 * Values that do not apply are written as null instead of being left out, so every listing has the
 * same keys.
 */
#include "json/program_json.hpp"

#include "json/decoded_json.hpp"
#include "json/layout_json.hpp"
#include "text/record_names.hpp"

namespace hostx {

using nlohmann::ordered_json;

ordered_json program_to_json(const ProgramListing& listing) {
  const ProgramRequest& request = listing.request;
  ordered_json instructions = ordered_json::array();
  for (std::size_t index = 0; index < listing.instructions.size(); ++index) {
    const InstructionLine& line = listing.instructions[index];
    instructions.push_back(
        {{"index", index},
         {"word", line.word},
         {"instruction", vorelk_exchange::format_instruction(line.instruction)}});
  }
  ordered_json packet_words = ordered_json::array();
  for (std::size_t index = 0; index < listing.packet_words.size(); ++index) {
    const PacketWordLine& line = listing.packet_words[index];
    // Both arms of each conditional are made ordered_json, because the operator needs one common
    // type for a value and a null.
    packet_words.push_back(
        {{"index", index},
         {"address", line.address},
         {"word", line.word},
         {"sent_by", line.sent_by ? ordered_json(*line.sent_by) : ordered_json(nullptr)},
         {"header", line.header ? header_to_json(*line.header) : ordered_json(nullptr)}});
  }
  // A braced list of pairs that each begin with a string becomes an object, and ordered_json keeps
  // the members in the order given here.
  return {{"transfer", transfer_to_json(request.transfer)},
          {"role", json_name(request.role)},
          {"packet_address", request.packet_address},
          {"command_address", request.command_address},
          {"zero_read_address", lists_zero_read_address(request)
                                    ? ordered_json(request.zero_read_address)
                                    : ordered_json(nullptr)},
          {"instructions", std::move(instructions)},
          {"packet_words", std::move(packet_words)},
          {"verified", !listing.verification_failure.has_value()},
          {"verification", verification_text(listing)}};
}

}  // namespace hostx
