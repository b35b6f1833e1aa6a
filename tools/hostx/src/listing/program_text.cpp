#include "listing/program_text.hpp"

#include "text/integer_text.hpp"
#include "text/record_names.hpp"
#include "text/text_table.hpp"

namespace hostx {
namespace {

std::string transfer_text(const vorelk_runtime::HostTransfer& transfer) {
  // The unit is singular for exactly one byte: 1 gives "1 byte", while 0 and 64 give "0 bytes" and
  // "64 bytes".
  return std::string(text_name(transfer.direction)) + ", tile " +
         std::to_string(transfer.physical_tile) + ", tile address " + hex(transfer.tile_address) +
         ", host offset " + hex(transfer.host_offset) + ", " + std::to_string(transfer.bytes) +
         (transfer.bytes == 1 ? " byte" : " bytes");
}

}  // namespace

// Renders a listing as four sections: the request, the instructions, the packet words and the
// verdict. Each section is appended to one string, and the tables collect their rows before they
// write themselves to it. The index in the instruction table is the number that the "sent by"
// column of the packet table refers to, so both must count from 0 in listing order.
std::string program_text(const ProgramListing& listing) {
  const ProgramRequest& request = listing.request;
  std::string out = "Program\n";
  TextTable summary({{}, {}});
  summary.add_row({"transfer", transfer_text(request.transfer)});
  summary.add_row({"role", std::string(text_name(request.role))});
  summary.add_row({"packet address", hex(request.packet_address)});
  summary.add_row({"command address", hex(request.command_address)});
  // A command read gets no row here, so the address held in its request is not taken for one the
  // program uses.
  if (lists_zero_read_address(request)) {
    summary.add_row({"zero-read address", hex(request.zero_read_address)});
  }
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
      // A word that no send reads shows "-", which keeps it apart from a word sent by instruction
      // 0; a missing header is left blank.
      words.add_row({std::to_string(index), hex(line.address), hex_word(line.word),
                     line.sent_by ? std::to_string(*line.sent_by) : "-",
                     line.header ? vorelk_exchange::format_header(*line.header) : ""});
    }
    words.write(out);
  }

  out += "\nVerification\n  ";
  out += verification_text(listing);
  out += "\n";
  return out;
}

}  // namespace hostx
