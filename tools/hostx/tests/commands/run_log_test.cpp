// The log of `run --log`: its JSON lines parse and carry every field of the device's records, its
// text has one line per JSON line, and the tile and transfer filters keep exactly the records of
// the programs they name, checked against the records a run tells an observer.

#include "commands/run_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/laid_out_graph.hpp"
#include "commands/run_command.hpp"
#include "json/json_output.hpp"
#include "scratch_folder.hpp"
#include "vorelk/device.hpp"

namespace hostx {
namespace {

namespace dv = vorelk_device;
namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using nlohmann::json;

// The fixture's own recorded run and the tool's runs both read this one file, so their records can
// be compared one to one.
const std::string MULTI_TILE = std::string(VORELK_EXAMPLES_DIR) + "/multi-tile.json";

// Copies each record out of the reference it is handed, so the records outlive the call.
// Instructions and reads go to separate lists, which loses how the two were interleaved; the
// filter test rebuilds that order from the transfers.
struct Recorder final : dv::RunObserver {
  void executed(const dv::ExecutedInstruction& instruction) override {
    instructions.push_back(instruction);
  }
  void answered(const dv::AnsweredRead& read) override { reads.push_back(read); }
  std::vector<dv::ExecutedInstruction> instructions;
  std::vector<dv::AnsweredRead> reads;
};

// A file that cannot be opened and an empty one both give no lines, and a newline at the end of
// the file adds no empty last line.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The multi-tile example with random input files, run by the tool and, for comparison, run on
// the device with a recorder.
class RunLogTest : public ::testing::Test {
 protected:
  // Prepares the same input bytes twice, as files named in `arguments_` for the tool and in memory
  // for the recorded run. A failed ASSERT here keeps the test body from running, so the tests may
  // rely on `recorded_` being filled.
  void SetUp() override {
    auto laid_out = lay_out_graph_file(MULTI_TILE);
    ASSERT_TRUE(laid_out.has_value());
    // The fixed seed gives the same bytes in every execution, so a failure can be repeated.
    std::mt19937_64 rng(25);
    std::vector<std::vector<std::byte>> files;
    for (const auto& binding : laid_out->graph.host_inputs) {
      // The size is dereferenced unchecked, which relies on every input binding of the example
      // having one.
      std::vector<std::byte> bytes(*rt::binding_size(binding));
      for (auto& byte : bytes) {
        // One 64-bit draw per byte, of which the cast keeps the low eight bits.
        byte = static_cast<std::byte>(rng());
      }
      const std::string path = folder_.file(binding.name);
      // The stream is a temporary, closed at the end of this statement, so the bytes are in the
      // file before the tool reads it.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      arguments_.inputs.push_back(binding.name + "=" + path);
      files.push_back(std::move(bytes));
    }
    arguments_.graph_path = MULTI_TILE;

    auto memory = rt::HostMemory::for_layout(laid_out->layout);
    ASSERT_TRUE(memory.has_value());
    // The spans point into `files`, so they are made only after the loop has stopped adding to it,
    // and `files` must outlive the staging. They stand in the order of `host_inputs`.
    const std::vector<std::span<const std::byte>> spans(files.begin(), files.end());
    ASSERT_TRUE(rt::stage_inputs(laid_out->layout, laid_out->graph, spans, 0, *memory));
    dv::RunOptions options;
    // The options hold only a pointer; the recorder is a member of the fixture and so outlives the
    // run.
    options.observer = &recorded_;
    ASSERT_TRUE(dv::run_host_exchange(laid_out->layout, laid_out->graph, *memory, options));
    // With nothing recorded, the comparisons in the tests could pass without checking a single
    // record.
    ASSERT_FALSE(recorded_.instructions.empty());
    ASSERT_FALSE(recorded_.reads.empty());
  }

  // The lines of the log of a run with `arguments` and the log options set.
  std::vector<std::string> log_lines(RunArguments arguments) const {
    // `arguments` is a copy, so setting the log path leaves the caller's unchanged. Each call
    // names the same file, which works because its lines are read into memory before the call
    // returns.
    arguments.log = folder_.file("log");
    const CommandResult result = run_run(arguments);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(result.exit_status, EXIT_SUCCEEDED) << (result.error ? result.error->message : "");
    return lines_of(*arguments.log);
  }

  test::ScratchFolder folder_;
  // Holds only the graph and the inputs; each test copies it before setting a format or filters.
  RunArguments arguments_;
  Recorder recorded_;
};

// Builds the expected form by hand instead of calling the tool's own JSON code, so a mistake there
// is not repeated here. Input transfer 2 becomes {"phase": "Input", "index": 2}.
json transfer_json(dv::TransferRef transfer) {
  return {{"phase", transfer.phase == dv::Phase::Input ? "Input" : "Output"},
          {"index", transfer.index}};
}

// Comparing the full key list catches an extra field as well as a missing one. The result is
// sorted, so the lists it is compared with must be written in alphabetical order.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST_F(RunLogTest, JsonLinesParseAndCarryEveryFieldOfTheRecordsInRunOrder) {
  RunArguments arguments = arguments_;
  arguments.log_format = "json";
  const std::vector<std::string> lines = log_lines(arguments);
  ASSERT_EQ(lines.size(), recorded_.instructions.size() + recorded_.reads.size());

  // Each kind of record has its own cursor, so the order is checked within the instructions and
  // within the reads, but not how the two are interleaved.
  std::size_t next_instruction = 0;
  std::size_t next_read = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const json object = json::parse(line);
    ASSERT_TRUE(object.is_object());
    if (object["record"] == "answer") {
      ASSERT_LT(next_read, recorded_.reads.size());
      const dv::AnsweredRead& read = recorded_.reads[next_read++];
      EXPECT_EQ(keys_of(object),
                (std::vector<std::string>{"bytes", "host_offset", "index", "record", "role",
                                          "sender", "tile", "tile_address", "transfer"}));
      EXPECT_EQ(object["transfer"], transfer_json(read.transfer));
      EXPECT_EQ(object["role"], "Complete");
      // `sender` is the tile whose program the read is filed under, the one the text line and the
      // tile filter go by; `tile` is a separate field and goes with `tile_address`.
      EXPECT_EQ(object["sender"], read.sender);
      EXPECT_EQ(object["index"], read.index);
      EXPECT_EQ(object["tile"], read.tile);
      EXPECT_EQ(object["tile_address"], read.tile_address);
      EXPECT_EQ(object["host_offset"], read.host_offset);
      EXPECT_EQ(object["bytes"], read.bytes);
      continue;
    }
    ASSERT_EQ(object["record"], "instruction");
    ASSERT_LT(next_instruction, recorded_.instructions.size());
    const dv::ExecutedInstruction& record = recorded_.instructions[next_instruction++];
    EXPECT_EQ(keys_of(object),
              (std::vector<std::string>{"decoded", "fault", "fault_detail", "index", "instruction",
                                        "port", "record", "register_written", "role", "sent",
                                        "tile", "transfer", "word"}));
    EXPECT_EQ(object["transfer"], transfer_json(record.transfer));
    EXPECT_EQ(object["role"], "Complete");
    EXPECT_EQ(object["tile"], record.tile);
    EXPECT_EQ(object["index"], record.index);
    EXPECT_EQ(object["word"], record.word);
    // The expected text is decoded afresh from the word, so the log must agree with the word
    // itself and not merely with the decoding kept in the record.
    EXPECT_EQ(object["instruction"], ex::format_instruction(ex::decode_instruction(record.word)));
    EXPECT_TRUE(object["decoded"].is_object());
    // The example runs without a fault, yet both keys must be present as null, as the key list
    // above demands. A filled fault is covered by the last test.
    EXPECT_TRUE(object["fault"].is_null());
    EXPECT_TRUE(object["fault_detail"].is_null());
    if (record.register_written) {
      EXPECT_EQ(object["register_written"],
                (json{{"file", record.register_written->file == dv::RegisterWrite::File::General
                                   ? "General"
                                   : "Special"},
                      {"number", record.register_written->number},
                      {"value", record.register_written->value}}));
    } else {
      EXPECT_TRUE(object["register_written"].is_null());
    }
    if (record.sent) {
      EXPECT_EQ(object["sent"],
                (json{{"address", record.sent->address}, {"words", record.sent->words}}));
    } else {
      EXPECT_TRUE(object["sent"].is_null());
    }
    // Fatal on a mismatch, because the loop below indexes the JSON array by the record's
    // positions.
    ASSERT_EQ(object["port"].size(), record.port.size());
    for (std::size_t k = 0; k < record.port.size(); ++k) {
      const dv::PortEvent& event = record.port[k];
      const json& entry = object["port"][k];
      // Which fields of an event mean something depends on its kind. Where the whole object is
      // compared, a stray key fails too; the header is compared field by field, and its `header`
      // must be set.
      switch (event.kind) {
        case dv::PortEvent::Kind::PacketData:
          EXPECT_EQ(entry, (json{{"kind", "PacketData"},
                                 {"host_begin", event.host_begin},
                                 {"host_end", event.host_end}}));
          break;
        case dv::PortEvent::Kind::Header:
          EXPECT_EQ(entry["kind"], "Header");
          EXPECT_EQ(entry["word0"], event.word0);
          EXPECT_EQ(entry["word1"], event.word1);
          EXPECT_EQ(entry["header"]["host_offset"], event.header->host_offset);
          EXPECT_EQ(entry["header"]["bytes"], event.header->bytes);
          EXPECT_EQ(entry["header"]["physical_tile"], event.header->physical_tile);
          EXPECT_EQ(entry["header"]["text"], ex::format_header(*event.header));
          break;
        case dv::PortEvent::Kind::XreqPair:
          EXPECT_EQ(entry,
                    (json{{"kind", "XreqPair"}, {"word0", event.word0}, {"word1", event.word1}}));
          break;
        case dv::PortEvent::Kind::LooseWord:
          EXPECT_EQ(entry, (json{{"kind", "LooseWord"}, {"word0", event.word0}}));
          break;
        case dv::PortEvent::Kind::PairStarted:
          EXPECT_EQ(entry, (json{{"kind", "PairStarted"}, {"word0", event.word0}}));
          break;
      }
    }
  }
  EXPECT_EQ(next_instruction, recorded_.instructions.size());
  EXPECT_EQ(next_read, recorded_.reads.size());

  // The text has the same lines, each naming its transfer, role, tile and index first.
  const std::vector<std::string> text = log_lines(arguments_);
  // Fatal on a mismatch, because `text` is indexed below by the positions of `lines`.
  ASSERT_EQ(text.size(), lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const json object = json::parse(lines[k]);
    // An instruction with phase Input, transfer 0, tile 12 and index 3 must start "input 0
    // complete tile 12 #3 ". The closing space matters: without it, "#3" would also match a line
    // for "#31".
    const std::string start =
        std::string(object["transfer"]["phase"] == "Input" ? "input " : "output ") +
        std::to_string(object["transfer"]["index"].get<std::uint64_t>()) + " complete tile " +
        std::to_string(
            object[object["record"] == "answer" ? "sender" : "tile"].get<std::uint64_t>()) +
        " #" + std::to_string(object["index"].get<std::uint64_t>()) + " ";
    EXPECT_EQ(text[k].substr(0, start.size()), start) << text[k];
  }
}

// The filters keep the lines of the programs run on a named tile for a named transfer, each list
// keeping all when empty; instructions and answered reads alike.
TEST_F(RunLogTest, FiltersKeepExactlyTheProgramsOfTheNamedTilesAndTransfers) {
  // Tiles and transfers are kept as the strings a user would type, so the run also exercises the
  // tool's parsing of them.
  struct Case {
    const char* name;
    std::vector<std::string> tiles;
    std::vector<std::string> transfers;
  };
  // Entries within a list are alternatives, while the two lists must both match. "0x65" is tile
  // 101, which checks that hexadecimal is accepted beside decimal.
  const Case cases[] = {
      {"none", {}, {}},
      {"one tile", {"12"}, {}},
      {"two tiles", {"4", "0x65"}, {}},
      {"a tile that runs nothing", {"7"}, {}},
      {"one transfer", {}, {"output:1"}},
      {"transfers of both phases", {}, {"input:0", "output:2"}},
      {"tile and transfer", {"0", "5"}, {"input:0", "input:1", "input:2", "input:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunArguments arguments = arguments_;
    arguments.log_format = "json";
    arguments.log_tiles = c.tiles;
    arguments.log_transfers = c.transfers;
    const RunLogFilter filter = [&] {
      RunLogFilter f;
      for (const auto& tile : c.tiles) {
        // Base 0 lets the prefix choose the base: "12" is 12 and "0x65" is 101, but a leading zero
        // would mean octal, so "010" would be 8.
        f.tiles.push_back(static_cast<std::uint16_t>(std::stoul(tile, nullptr, 0)));
      }
      for (const auto& transfer : c.transfers) {
        // Dereferenced unchecked, so the table may hold only names that `log_transfer_named`
        // accepts.
        f.transfers.push_back(*log_transfer_named(transfer));
      }
      return f;
    }();
    // An empty list names everything. In the last case, tile 5 in output 1 passes the tile test
    // but fails the transfer test, so it is dropped.
    const auto kept = [&](dv::TransferRef transfer, std::uint16_t tile) {
      const bool tile_named =
          c.tiles.empty() || std::any_of(filter.tiles.begin(), filter.tiles.end(),
                                         [&](std::uint16_t t) { return t == tile; });
      const bool transfer_named =
          c.transfers.empty() || std::any_of(filter.transfers.begin(), filter.transfers.end(),
                                             [&](dv::TransferRef t) { return t == transfer; });
      return tile_named && transfer_named;
    };
    // Rebuilds the log's order from the two lists. Instructions of transfers A, A, B with reads of
    // A, B, B give two instructions, A's read, B's instruction, then B's two reads.
    std::vector<json> expected;
    std::size_t next_read = 0;
    for (std::size_t i = 0; i < recorded_.instructions.size(); ++i) {
      const auto& record = recorded_.instructions[i];
      if (kept(record.transfer, record.tile)) {
        expected.push_back({{"record", "instruction"},
                            {"transfer", transfer_json(record.transfer)},
                            {"tile", record.tile},
                            {"index", record.index}});
      }
      // A program's answered reads follow its last instruction.
      const bool program_ends = i + 1 == recorded_.instructions.size() ||
                                !(recorded_.instructions[i + 1].transfer == record.transfer);
      // The cursor moves past reads that the filter drops as well; otherwise the first dropped
      // read would block all later ones. A read of another transfer stops the loop and waits for
      // that transfer's last instruction.
      while (program_ends && next_read < recorded_.reads.size() &&
             recorded_.reads[next_read].transfer == record.transfer) {
        const auto& read = recorded_.reads[next_read++];
        if (kept(read.transfer, read.sender)) {
          expected.push_back({{"record", "answer"},
                              {"transfer", transfer_json(read.transfer)},
                              {"tile", read.sender},
                              {"index", read.index}});
        }
      }
    }
    // Reduces each line to the same four fields as `expected`, taking an answer's tile from
    // `sender`. The vectors are compared in order, so a missing, extra or misplaced line fails.
    std::vector<json> got;
    for (const std::string& line : log_lines(arguments)) {
      const json object = json::parse(line);
      got.push_back({{"record", object["record"]},
                     {"transfer", object["transfer"]},
                     {"tile", object[object["record"] == "answer" ? "sender" : "tile"]},
                     {"index", object["index"]}});
    }
    EXPECT_EQ(got, expected);
  }
}

// A faulting instruction's line names the fault; whatever its detail holds, neither form carries
// a control character, and the JSON gives the detail back as it was.
TEST(RunLogLines, AFaultIsShownWithItsDetailEscaped) {
  // Made by hand, since the example's run has no fault to show. The tile is left at its default,
  // which the expected text shows as tile 0.
  dv::ExecutedInstruction record;
  record.transfer = {dv::Phase::Input, 0};
  record.index = 2;
  record.word = 0x12345678;
  record.decoded = ex::decode_instruction(record.word);
  record.fault = dv::DeviceError::Kind::UnknownInstruction;
  record.fault_detail = "word 0x12345678 is no instruction";
  EXPECT_EQ(executed_text(record),
            "input 0 complete tile 0 #2 0x12345678 unknown 0x12345678 => fault: word 0x12345678 "
            "is no instruction");

  // Holds ESC, BEL, a newline, DEL and U+009B, the last as its two UTF-8 bytes. The spaces after
  // \x07, \x7f and \x9b are needed: b, c and d are hexadecimal digits and would otherwise be read
  // as part of the escape.
  record.fault_detail = std::string("a\x1b]0;title\x07 b\n\x7f c\xc2\x9b d");
  const std::string text = executed_text(record);
  const std::string line = json_line_text(executed_json(record));
  for (const std::string& shown : {text, line}) {
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](char c) {
                              // Where char is signed, 0x9b would be negative, count as below 0x20
                              // only by accident and never equal 0x9b; the cast gives the byte's
                              // real value. A newline counts too, so neither text may end in one.
                              const auto byte = static_cast<unsigned char>(c);
                              return byte < 0x20 || byte == 0x7f || byte == 0x9b;
                            }),
              0)
        << shown;
  }
  // Parsing undoes the escapes, so equality shows that escaping lost nothing of the detail.
  EXPECT_EQ(json::parse(line)["fault_detail"], record.fault_detail);
  EXPECT_EQ(json::parse(line)["fault"], "UnknownInstruction");
}

}  // namespace
}  // namespace hostx
