/*
 * Renders one program listing in two forms from the same data. The text form builds titled
 * sections, handing aligned columns to TextTable and appending them to a single string; the JSON
 * form builds an ordered object with an array for the instructions and one for the packet words.
 * Both take enumerator names from the shared name functions and the wording of instructions and
 * headers from vorelk_exchange, so the two forms describe an instruction or header identically.
 */
#include "program_output.hpp"

#include "integer_text.hpp"
#include "layout_json.hpp"
#include "record_names.hpp"
#include "text_table.hpp"

namespace hostx {
namespace {

using nlohmann::ordered_json;
using vorelk_exchange::DecodedHostPacketHeader;

// Stands in both forms when the listing carries no verification failure, so the wording stays the
// same in each.
constexpr std::string_view VERIFIED = "verified";

// Gives a line such as "to-tile, tile 3, tile address 0x53000, host offset 0x10, 1 byte"; any
// count other than 1, zero included, takes the plural.
std::string transfer_text(const vorelk_runtime::HostTransfer& transfer) {
  return std::string(text_name(transfer.direction)) + ", tile " +
         std::to_string(transfer.physical_tile) + ", tile address " + hex(transfer.tile_address) +
         ", host offset " + hex(transfer.host_offset) + ", " + std::to_string(transfer.bytes) +
         (transfer.bytes == 1 ? " byte" : " bytes");
}

// Numbers go in as they are, while "text" carries the same formatted line that the text listing
// shows in its header column.
ordered_json header_to_json(const DecodedHostPacketHeader& header) {
  return {{"kind", json_name(header.kind)},
          {"size", json_name(header.size)},
          {"physical_tile", header.physical_tile},
          {"tile_address", header.tile_address},
          {"host_offset", header.host_offset},
          {"bytes", header.bytes},
          {"text", vorelk_exchange::format_header(header)}};
}

}  // namespace

std::string program_text(const ProgramListing& listing) {
  const ProgramRequest& request = listing.request;
  std::string out = "Program\n";
  // Two columns with empty headings make TextTable leave out the heading row, so the section
  // starts directly with its first entry.
  TextTable summary({{}, {}});
  summary.add_row({"transfer", transfer_text(request.transfer)});
  summary.add_row({"role", std::string(text_name(request.role))});
  summary.add_row({"packet address", hex(request.packet_address)});
  summary.add_row({"command address", hex(request.command_address)});
  summary.add_row({"zero-read address", hex(request.zero_read_address)});
  summary.write(out);

  out += "\nInstructions\n";
  TextTable instructions({{"#", Align::Right}, {"word"}, {"instruction"}});
  for (std::size_t index = 0; index < listing.instructions.size(); ++index) {
    const InstructionLine& line = listing.instructions[index];
    instructions.add_row({std::to_string(index), hex_word(line.word),
                          vorelk_exchange::format_instruction(line.instruction)});
  }
  instructions.write(out);

  out += "\nPacket words\n";
  if (listing.packet_words.empty()) {
    out += "  none\n";
  } else {
    TextTable words(
        {{"#", Align::Right}, {"address"}, {"word"}, {"sent by", Align::Right}, {"header"}});
    for (std::size_t index = 0; index < listing.packet_words.size(); ++index) {
      const PacketWordLine& line = listing.packet_words[index];
      // A word without a sender shows "-", and one without a decoded header gets an empty cell,
      // whose padding TextTable trims from the line end.
      words.add_row({std::to_string(index), hex(line.address), hex_word(line.word),
                     line.sent_by ? std::to_string(*line.sent_by) : "-",
                     line.header ? vorelk_exchange::format_header(*line.header) : ""});
    }
    words.write(out);
  }

  out += "\nVerification\n  ";
  // The failure message itself is the verification line; its absence is what means success.
  out += listing.verification_failure.value_or(std::string(VERIFIED));
  out += "\n";
  return out;
}

ordered_json program_to_json(const ProgramListing& listing) {
  const ProgramRequest& request = listing.request;
  ordered_json instructions = ordered_json::array();
  for (std::size_t index = 0; index < listing.instructions.size(); ++index) {
    const InstructionLine& line = listing.instructions[index];
    // nlohmann reads a braced list whose elements are all pairs starting with a string as an
    // object, so each entry becomes one object in the array.
    instructions.push_back(
        {{"index", index},
         {"word", line.word},
         {"instruction", vorelk_exchange::format_instruction(line.instruction)}});
  }
  ordered_json packet_words = ordered_json::array();
  for (std::size_t index = 0; index < listing.packet_words.size(); ++index) {
    const PacketWordLine& line = listing.packet_words[index];
    // Absent values become null instead of a missing key, so every entry has the same five fields.
    // Both arms of each conditional must be ordered_json for the expression to have one type.
    packet_words.push_back(
        {{"index", index},
         {"address", line.address},
         {"word", line.word},
         {"sent_by", line.sent_by ? ordered_json(*line.sent_by) : ordered_json(nullptr)},
         {"header", line.header ? header_to_json(*line.header) : ordered_json(nullptr)}});
  }
  // ordered_json keeps keys in insertion order, so the order here is the order in the output.
  // "verified" and "verification" come from the same optional and cannot disagree.
  return {{"transfer", transfer_to_json(request.transfer)},
          {"role", json_name(request.role)},
          {"packet_address", request.packet_address},
          {"command_address", request.command_address},
          {"zero_read_address", request.zero_read_address},
          {"instructions", std::move(instructions)},
          {"packet_words", std::move(packet_words)},
          {"verified", !listing.verification_failure.has_value()},
          {"verification", listing.verification_failure.value_or(std::string(VERIFIED))}};
}

}  // namespace hostx
