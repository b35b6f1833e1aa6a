/*
 * Turns what the device tells its observer into log lines, as text or as JSON, and parses the
 * transfer names of the log's filter. For each executed instruction or answered read, RunLog asks
 * the filter first, then builds one record in the chosen format and passes it to write_line, which
 * ends it and sends it to the output. The tables of names at the top serve both formats, and the
 * phase names also serve log_transfer_named, so the log and the option use the same words.
 */
#include "commands/run_log.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "json/decoded_json.hpp"
#include "json/json_output.hpp"
#include "text/integer_text.hpp"
#include "text/record_names.hpp"
#include "text/shown_text.hpp"
#include "text/utf8_text.hpp"

namespace hostx {
namespace {

namespace dv = vorelk_device;
namespace ex = vorelk_exchange;
using nlohmann::ordered_json;

// The two names of one enumerator: in JSON as declared, in text in lower case.
template <class Enum>
struct Names {
  Enum value;
  std::string_view json;
  std::string_view text;
};

// A linear search that returns a reference into the table, so the table must outlive the result;
// those here last for the whole program. A value without a row gets the first row's names, so a
// new enumerator needs a row of its own.
template <class Enum, std::size_t N>
const Names<Enum>& names_of(const std::array<Names<Enum>, N>& table, Enum value) {
  const auto found = std::find_if(table.begin(), table.end(), [value](const Names<Enum>& names) {
    return names.value == value;
  });
  return found != table.end() ? *found : table.front();
}

constexpr std::array<Names<dv::Phase>, 2> PHASES = {{
    {dv::Phase::Input, "Input", "input"},
    {dv::Phase::Output, "Output", "output"},
}};

using PortKind = dv::PortEvent::Kind;
constexpr std::array<Names<PortKind>, 5> PORT_EVENTS = {{
    {PortKind::PacketData, "PacketData", "data"},
    {PortKind::Header, "Header", "header"},
    {PortKind::XreqPair, "XreqPair", "xreq pair"},
    {PortKind::LooseWord, "LooseWord", "loose word"},
    {PortKind::PairStarted, "PairStarted", "first word"},
}};

using FaultKind = dv::DeviceError::Kind;
// In JSON only: a text line gives the fault's detail.
constexpr std::array<Names<FaultKind>, 11> FAULTS = {{
    {FaultKind::UnknownInstruction, "UnknownInstruction", {}},
    {FaultKind::SendDirection, "SendDirection", {}},
    {FaultKind::SendPastTileMemory, "SendPastTileMemory", {}},
    {FaultKind::PacketWordsPastTileMemory, "PacketWordsPastTileMemory", {}},
    {FaultKind::HeaderRefused, "HeaderRefused", {}},
    {FaultKind::PacketDataShort, "PacketDataShort", {}},
    {FaultKind::PairIncomplete, "PairIncomplete", {}},
    {FaultKind::HostRangeOutside, "HostRangeOutside", {}},
    {FaultKind::TileOutOfRange, "TileOutOfRange", {}},
    {FaultKind::Assembly, "Assembly", {}},
    {FaultKind::LayoutMismatch, "LayoutMismatch", {}},
}};

// The text is a prefix that the register number follows directly: number 3 becomes "m3" or
// "special register 3", so the space at the end of the second is needed.
constexpr std::array<Names<dv::RegisterWrite::File>, 2> REGISTER_FILES = {{
    {dv::RegisterWrite::File::General, "General", "m"},
    {dv::RegisterWrite::File::Special, "Special", "special register "},
}};

// The end is one past the last byte: 16 bytes from 32 give the range from 32 to 48, written in
// hex.
std::string range_text(std::uint64_t begin, std::uint64_t end) {
  return hex(begin) + ".." + hex(end);
}

// "input 1 complete tile 0 #5"
std::string line_start(dv::TransferRef transfer, vorelk_runtime::HostProgramRole role,
                       std::uint16_t tile, std::uint64_t index) {
  // Both kinds of text line start this way, so an answer can be matched to the instruction that
  // asked for it by equal transfer, role, tile and index.
  return std::string(names_of(PHASES, transfer.phase).text) + " " + std::to_string(transfer.index) +
         " " + std::string(text_name(role)) + " tile " + std::to_string(tile) + " #" +
         std::to_string(index);
}

std::string port_event_text(const dv::PortEvent& event) {
  switch (event.kind) {
    case PortKind::PacketData:
      return "data to host " + range_text(event.host_begin, event.host_end);
    case PortKind::Header:
      // A header that was decoded is written in its readable form; otherwise the two raw words are
      // shown, so the line still tells what was sent.
      return "header " + (event.header ? ex::format_header(*event.header)
                                       : hex_word(event.word0) + " " + hex_word(event.word1));
    case PortKind::XreqPair:
      return "xreq pair " + hex(event.word0) + ", " + hex(event.word1);
    case PortKind::LooseWord:
      return "loose word " + hex_word(event.word0);
    case PortKind::PairStarted:
      return "first word " + hex_word(event.word0) + " of a pair";
  }
  return {};
}

ordered_json transfer_json(dv::TransferRef transfer) {
  return {{"phase", names_of(PHASES, transfer.phase).json}, {"index", transfer.index}};
}

// Each object has "kind" and then just the fields that have a meaning for that kind, so a reader
// must look at "kind" first.
ordered_json port_event_json(const dv::PortEvent& event) {
  ordered_json object = {{"kind", names_of(PORT_EVENTS, event.kind).json}};
  switch (event.kind) {
    case PortKind::PacketData:
      object["host_begin"] = event.host_begin;
      object["host_end"] = event.host_end;
      break;
    case PortKind::Header:
      object["word0"] = event.word0;
      object["word1"] = event.word1;
      // The raw words are given in either case; a null here says that they were not decoded as a
      // header.
      object["header"] = event.header ? header_to_json(*event.header) : ordered_json(nullptr);
      break;
    case PortKind::XreqPair:
      object["word0"] = event.word0;
      object["word1"] = event.word1;
      break;
    case PortKind::LooseWord:
    // These two kinds carry a single word, so word1 is left out rather than written with a value
    // that means nothing.
    case PortKind::PairStarted:
      object["word0"] = event.word0;
      break;
  }
  return object;
}

}  // namespace

// An empty list sets no limit, and both lists must agree. Tiles 0 and 5 with no transfers keep
// tile 5 in any transfer; tile 0 with input:1 drops tile 0 in input:2.
bool RunLogFilter::keeps(dv::TransferRef transfer, std::uint16_t tile) const {
  return (tiles.empty() || std::find(tiles.begin(), tiles.end(), tile) != tiles.end()) &&
         (transfers.empty() ||
          std::find(transfers.begin(), transfers.end(), transfer) != transfers.end());
}

std::expected<dv::TransferRef, std::string> log_transfer_named(std::string_view value) {
  const auto refused = [&] {
    return std::unexpected("--log-transfer: " + shown_text(value) + " is not input:K or output:K");
  };
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    return refused();
  }
  const std::string_view phase = value.substr(0, colon);
  // Compares with the lower-case text names, so "Input:1" is refused.
  const auto named = std::find_if(PHASES.begin(), PHASES.end(), [&](const Names<dv::Phase>& names) {
    return names.text == phase;
  });
  if (named == PHASES.end()) {
    return refused();
  }
  const std::string_view digits = value.substr(colon + 1);
  // "input:" is refused here, so that the message gives the expected form instead of a complaint
  // about an empty number.
  if (digits.empty()) {
    return refused();
  }
  // Everything after the first colon must be the number, so "input:1:2" hands "1:2" to the parser.
  // The index is not compared with a layout here; run_run does that.
  const auto index = parse_integer_text_as<std::uint64_t>(digits);
  if (!index) {
    return std::unexpected("--log-transfer: " + index.error());
  }
  return dv::TransferRef{named->value, *index};
}

std::string executed_text(const dv::ExecutedInstruction& instruction) {
  std::string line =
      line_start(instruction.transfer, instruction.role, instruction.tile, instruction.index) +
      " " + hex_word(instruction.word) + " " + ex::format_instruction(instruction.decoded);
  // Collects what the instruction did before joining it, since any of the three parts may be
  // absent. The first is set off by " => " and later ones by "; ", and with none the line ends
  // after the decoded form.
  std::vector<std::string> effects;
  if (const auto& written = instruction.register_written) {
    effects.push_back(std::string(names_of(REGISTER_FILES, written->file).text) +
                      std::to_string(written->number) + " = " + hex(written->value));
  }
  if (const auto& sent = instruction.sent) {
    std::string text = "sent " + std::to_string(sent->words) +
                       (sent->words == 1 ? " word from " : " words from ") + hex(sent->address);
    // What the sent words meant at the port follows the send they belong to: a colon before the
    // first event, commas between the rest.
    for (std::size_t k = 0; k < instruction.port.size(); ++k) {
      text += (k == 0 ? ": " : ", ") + port_event_text(instruction.port[k]);
    }
    effects.push_back(std::move(text));
  }
  if (instruction.fault) {
    // The detail is put on one line because each record of the log must be a single line.
    effects.push_back("fault: " + one_line_text(instruction.fault_detail));
  }
  for (std::size_t k = 0; k < effects.size(); ++k) {
    line += (k == 0 ? " => " : "; ") + effects[k];
  }
  return line;
}

// The line starts with the sender, the tile whose program asked, and names the tile that received
// the data later on; the two may differ. Each end is added up in 64 bits, so it cannot wrap at the
// width of a narrower field.
std::string answered_text(const dv::AnsweredRead& read) {
  return line_start(read.transfer, read.role, read.sender, read.index) + " answered: host " +
         range_text(read.host_offset, std::uint64_t{read.host_offset} + read.bytes) +
         " into tile " + std::to_string(read.tile) + " " +
         range_text(read.tile_address, std::uint64_t{read.tile_address} + read.bytes);
}

ordered_json executed_json(const dv::ExecutedInstruction& instruction) {
  // Made an array explicitly: a default JSON value is null, and an instruction without port events
  // should give an empty list.
  ordered_json port = ordered_json::array();
  for (const dv::PortEvent& event : instruction.port) {
    port.push_back(port_event_json(event));
  }
  ordered_json written = nullptr;
  if (const auto& w = instruction.register_written) {
    written = {{"file", names_of(REGISTER_FILES, w->file).json},
               {"number", w->number},
               {"value", w->value}};
  }
  ordered_json sent = nullptr;
  if (const auto& s = instruction.sent) {
    sent = {{"address", s->address}, {"words", s->words}};
  }
  // Each instruction record has the same keys in the same order, with null where nothing was
  // written, sent or at fault, so a reader need not test for missing keys.
  return {{"record", "instruction"},
          {"transfer", transfer_json(instruction.transfer)},
          {"role", json_name(instruction.role)},
          {"tile", instruction.tile},
          {"index", instruction.index},
          {"word", instruction.word},
          {"instruction", ex::format_instruction(instruction.decoded)},
          {"decoded", instruction_to_json(instruction.decoded)},
          {"register_written", std::move(written)},
          {"sent", std::move(sent)},
          {"port", std::move(port)},
          {"fault", instruction.fault ? ordered_json(names_of(FAULTS, *instruction.fault).json)
                                      : ordered_json(nullptr)},
          {"fault_detail",
           instruction.fault ? ordered_json(instruction.fault_detail) : ordered_json(nullptr)}};
}

// Here "tile" is the tile that receives the data, and the program's own tile is "sender", while in
// an instruction record "tile" is the program's. The "record" field tells the two kinds apart.
ordered_json answered_json(const dv::AnsweredRead& read) {
  return {{"record", "answer"},
          {"transfer", transfer_json(read.transfer)},
          {"role", json_name(read.role)},
          {"sender", read.sender},
          {"index", read.index},
          {"tile", read.tile},
          {"tile_address", read.tile_address},
          {"host_offset", read.host_offset},
          {"bytes", read.bytes}};
}

void RunLog::executed(const dv::ExecutedInstruction& instruction) {
  // Asked before any text is built, so an instruction that is filtered out costs no formatting.
  if (!filter_.keeps(instruction.transfer, instruction.tile)) {
    return;
  }
  write_line(format_ == OutputFormat::Json ? json_line_text(executed_json(instruction))
                                           : executed_text(instruction));
}

void RunLog::answered(const dv::AnsweredRead& read) {
  // Filters by the sender, not the receiving tile, so an answer is kept exactly when the
  // instructions of the program that asked for it are.
  if (!filter_.keeps(read.transfer, read.sender)) {
    return;
  }
  write_line(format_ == OutputFormat::Json ? json_line_text(answered_json(read))
                                           : answered_text(read));
}

// Reports no failure to its callers; run_run learns of trouble with the log when it closes it
// after the run.
void RunLog::write_line(std::string line) {
  line += '\n';
  output_.write(line);
}

}  // namespace hostx
