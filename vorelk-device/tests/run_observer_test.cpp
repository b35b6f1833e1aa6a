// The log of a run: over random graphs in both modes the observer is told of exactly the
// instructions the run executed, in order, with what each did adding up to the run's counts; a
// run whose program was altered to fault ends its log with the faulting instruction.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "device_test_support.hpp"
#include "program_run.hpp"

namespace vorelk_device {
namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using test_support::binding;
using test_support::graph;
using test_support::region;
using test_support::stage;
using test_support::Staged;

class Recorder final : public RunObserver {
 public:
  void executed(const ExecutedInstruction& instruction) override {
    instructions.push_back(instruction);
  }
  void answered(const AnsweredRead& read) override { reads.push_back(read); }

  std::vector<ExecutedInstruction> instructions;
  std::vector<AnsweredRead> reads;
};

// A program as it ran, in the order the run ran them.
struct RanProgram {
  TransferRef transfer;
  rt::HostProgramRole role;
  std::vector<std::uint32_t> instructions;
};

// A graph of a few bindings on a few tiles whose slices never share tile bytes: inputs in the
// exchange window above the program area, outputs above it; sizes from one word to several pages.
rt::ExecutableGraph random_graph(std::mt19937_64& rng) {
  const auto draw = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  std::map<std::uint32_t, std::uint32_t> input_cursor;
  std::map<std::uint32_t, std::uint32_t> output_cursor;
  const auto make = [&](std::string name, bool input) {
    std::vector<vorelk_package::RegionSlice> slices;
    std::uint64_t offset = 0;
    for (std::uint64_t k = draw(1, 3); k != 0; --k) {
      const auto tile = static_cast<std::uint32_t>(draw(0, 5));
      const std::uint64_t size = 4 * draw(1, input ? 256 : 2048);
      auto& cursor = (input ? input_cursor : output_cursor)
                         .try_emplace(tile, input ? 0x51000U : 0x54000U)
                         .first->second;
      // Input slices and their host offsets stay on the 32-byte grid of host-to-tile packets.
      cursor = (cursor + 31) / 32 * 32;
      slices.push_back(region(tile, cursor, offset, size));
      cursor += static_cast<std::uint32_t>(size);
      offset = (offset + size + 31) / 32 * 32;
    }
    return binding(std::move(name), std::move(slices));
  };
  auto g = graph({}, {});
  for (std::uint64_t i = draw(0, 2); i != 0; --i) {
    g.host_inputs.push_back(make("in" + std::to_string(i), true));
  }
  for (std::uint64_t i = draw(g.host_inputs.empty() ? 1 : 0, 2); i != 0; --i) {
    g.host_outputs.push_back(make("out" + std::to_string(i), false));
  }
  return g;
}

TEST(RunObserver, IsToldOfExactlyTheInstructionsTheRunExecutedAndWhatTheyDid) {
  std::mt19937_64 rng(2501);
  std::uint64_t total_instructions = 0;
  for (int round = 0; round < 40; ++round) {
    const bool split = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (split ? " split" : " complete"));
    const rt::ExecutableGraph g = random_graph(rng);
    Staged plain = stage(g, static_cast<std::uint64_t>(round));
    Staged logged = stage(g, static_cast<std::uint64_t>(round));

    RunOptions options;
    options.split = split;
    options.coordinator_tile = 7;
    const auto expected = run_host_exchange(plain.layout, plain.graph, plain.memory, options);
    ASSERT_TRUE(expected.has_value()) << expected.error().message();

    std::vector<RanProgram> ran;
    options.alter_program = [&](TransferRef ref, rt::HostProgramRole role,
                                ex::TileToHostProgram& program) {
      ran.push_back({ref, role, program.instructions});
    };
    Recorder recorder;
    options.observer = &recorder;
    const auto report = run_host_exchange(logged.layout, logged.graph, logged.memory, options);
    ASSERT_TRUE(report.has_value()) << report.error().message();

    // The log changes nothing of the run.
    EXPECT_EQ(report->damage, expected->damage);
    EXPECT_EQ(report->inputs, expected->inputs);
    EXPECT_EQ(report->outputs, expected->outputs);
    EXPECT_EQ(report->totals, expected->totals);
    EXPECT_EQ(logged.memory.bytes().size(), plain.memory.bytes().size());
    EXPECT_TRUE(std::equal(logged.memory.bytes().begin(), logged.memory.bytes().end(),
                           plain.memory.bytes().begin()));

    // Every instruction of every program, in run order, as the decoder reads its word.
    std::vector<std::tuple<TransferRef, rt::HostProgramRole, std::uint64_t, std::uint32_t>> want;
    for (const RanProgram& program : ran) {
      for (std::size_t i = 0; i < program.instructions.size(); ++i) {
        want.emplace_back(program.transfer, program.role, i, program.instructions[i]);
      }
    }
    std::vector<std::tuple<TransferRef, rt::HostProgramRole, std::uint64_t, std::uint32_t>> got;
    for (const ExecutedInstruction& record : recorder.instructions) {
      got.emplace_back(record.transfer, record.role, record.index, record.word);
      EXPECT_EQ(record.decoded, ex::decode_instruction(record.word));
      EXPECT_FALSE(record.fault.has_value());
    }
    ASSERT_EQ(got, want);
    EXPECT_EQ(recorder.instructions.size(), report->totals.instructions);
    total_instructions += recorder.instructions.size();

    // What the instructions did adds up to the run's counts, and each packet's data follows its
    // header into its host range.
    ProgramTrace sums;
    std::uint64_t data_due = 0;
    std::uint64_t data_cursor = 0;
    for (const ExecutedInstruction& record : recorder.instructions) {
      const bool is_send = std::holds_alternative<ex::SendInstruction>(record.decoded);
      EXPECT_EQ(record.sent.has_value(), is_send);
      if (record.sent) {
        const auto& send = std::get<ex::SendInstruction>(record.decoded);
        EXPECT_EQ(record.sent->address, send.base_word * 4);
        ++sums.sends;
        sums.words_sent += record.sent->words;
      }
      if (const auto* set = std::get_if<ex::SetImmediateInstruction>(&record.decoded)) {
        EXPECT_EQ(record.register_written, (RegisterWrite{RegisterWrite::File::General,
                                                          set->general_register, set->immediate}));
      }
      EXPECT_TRUE(is_send || record.port.empty());
      for (const PortEvent& event : record.port) {
        switch (event.kind) {
          case PortEvent::Kind::PacketData:
            EXPECT_EQ(event.host_begin, data_cursor);
            EXPECT_LE(event.host_end - event.host_begin, data_due);
            data_due -= event.host_end - event.host_begin;
            data_cursor = event.host_end;
            sums.bytes_to_host += event.host_end - event.host_begin;
            break;
          case PortEvent::Kind::Header:
            ASSERT_TRUE(event.header.has_value());
            EXPECT_EQ(event.header, ex::decode_host_packet_header({event.word0, event.word1}));
            EXPECT_EQ(data_due, 0u);
            if (event.header->kind == ex::HostPacketKind::TileToHost) {
              ++sums.packets_to_host;
              data_due = event.header->bytes;
              data_cursor = event.header->host_offset;
            } else if (event.header->kind == ex::HostPacketKind::HostToTile) {
              ++sums.read_requests;
            } else {
              ++sums.zero_byte_reads;
            }
            break;
          case PortEvent::Kind::XreqPair:
            ++sums.xreq_pairs;
            break;
          case PortEvent::Kind::LooseWord:
            ++sums.loose_words;
            break;
          case PortEvent::Kind::PairStarted:
            break;
        }
      }
    }
    EXPECT_EQ(data_due, 0u);
    EXPECT_EQ(sums.sends, report->totals.sends);
    EXPECT_EQ(sums.words_sent, report->totals.words_sent);
    EXPECT_EQ(sums.bytes_to_host, report->totals.bytes_to_host);
    EXPECT_EQ(sums.packets_to_host, report->totals.packets_to_host);
    EXPECT_EQ(sums.read_requests, report->totals.read_requests);
    EXPECT_EQ(sums.zero_byte_reads, report->totals.zero_byte_reads);
    EXPECT_EQ(sums.xreq_pairs, report->totals.xreq_pairs);
    EXPECT_EQ(sums.loose_words, report->totals.loose_words);

    // Every read request is answered once, after its program's last instruction.
    EXPECT_EQ(recorder.reads.size(), report->totals.read_requests);
    std::uint64_t answered_bytes = 0;
    for (const AnsweredRead& read : recorder.reads) {
      answered_bytes += read.bytes;
      const auto request = std::find_if(
          recorder.instructions.begin(), recorder.instructions.end(), [&](const auto& record) {
            return record.transfer == read.transfer && record.role == read.role &&
                   record.index == read.index;
          });
      ASSERT_NE(request, recorder.instructions.end());
      EXPECT_EQ(request->tile, read.sender);
      const bool carries_it =
          std::any_of(request->port.begin(), request->port.end(), [&](const PortEvent& event) {
            return event.header && event.header->kind == ex::HostPacketKind::HostToTile &&
                   event.header->physical_tile == read.tile &&
                   event.header->tile_address == read.tile_address &&
                   event.header->host_offset == read.host_offset &&
                   event.header->bytes == read.bytes;
          });
      EXPECT_TRUE(carries_it);
    }
    EXPECT_EQ(answered_bytes, report->totals.bytes_to_tile);
  }
  // The graphs are not all empty.
  EXPECT_GT(total_instructions, 40u * 20u);
}

// A program altered to fault: the log ends with the faulting instruction, carrying the fault the
// run stops with, after every instruction that ran before it.
TEST(RunObserver, EndsTheLogOfAFaultingRunWithTheFaultingInstruction) {
  const auto tensor = binding("tensor", {region(0, 0x53000, 0, 4096)});
  struct Case {
    const char* name;
    TransferRef transfer;
    std::size_t index;
    std::uint32_t word;
    DeviceError::Kind kind;
    bool sent;  // whether the faulting instruction read words to send
  };
  // A send of one word from word 0x14000 towards direction 1, not the host.
  const std::uint32_t send_sideways = *ex::encode_instruction(
      ex::SendInstruction{.count_minus_one = 0, .base_word = 0x14000, .direction = 1});
  // The output's first header send reading the two words at 0x54000, which hold 0, 0, instead.
  const std::uint32_t send_zeros = *ex::encode_instruction(
      ex::SendInstruction{.count_minus_one = 1, .base_word = 0x15000, .direction = 3});
  const Case cases[] = {
      {"unknown word in the command read",
       {Phase::Input, 0},
       2,
       0x12345678,
       DeviceError::Kind::UnknownInstruction,
       false},
      {"send sideways in the last input",
       {Phase::Input, 5},
       4,
       send_sideways,
       DeviceError::Kind::SendDirection,
       false},
      {"unknown word in the output",
       {Phase::Output, 0},
       9,
       0x12345678,
       DeviceError::Kind::UnknownInstruction,
       false},
      {"a pair that is no header",
       {Phase::Output, 0},
       11,
       send_zeros,
       DeviceError::Kind::HeaderRefused,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Staged s = stage(graph({tensor}, {tensor}), 3);
    // The programs are assembled in run order and the run stops at the fault: every program
    // altered before the faulting one ran whole.
    std::uint64_t before = 0;
    bool altered = false;
    RunOptions options;
    options.alter_program = [&](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
      if (ref == c.transfer) {
        ASSERT_LT(c.index, p.instructions.size());
        p.instructions[c.index] = c.word;
        before += c.index;
        altered = true;
      } else if (!altered) {
        before += p.instructions.size();
      }
    };
    Recorder recorder;
    options.observer = &recorder;
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, c.kind);
    ASSERT_EQ(recorder.instructions.size(), before + 1);
    const ExecutedInstruction& last = recorder.instructions.back();
    EXPECT_EQ(last.transfer, c.transfer);
    EXPECT_EQ(last.index, c.index);
    EXPECT_EQ(last.word, c.word);
    EXPECT_EQ(last.fault, c.kind);
    EXPECT_EQ(last.fault_detail, report.error().detail);
    EXPECT_EQ(last.sent.has_value(), c.sent);
    EXPECT_TRUE(last.port.empty());
    for (std::size_t i = 0; i + 1 < recorder.instructions.size(); ++i) {
      EXPECT_FALSE(recorder.instructions[i].fault.has_value()) << i;
    }
  }
}

// Sends that mix a header, a packet's data and control words, as the assembler never cuts them:
// each send's record tells what the port made of its words in their order, the data with the
// host bytes it wrote.
TEST(RunObserver, TellsWhatThePortMadeOfSendsThatMixHeadersAndData) {
  const ex::HostPacketHeader to_host = ex::tile_to_host_packet(3, 64, 8).value();
  const auto header = [&] {
    PortEvent event;
    event.kind = PortEvent::Kind::Header;
    event.word0 = to_host.word0;
    event.word1 = to_host.word1;
    event.header = ex::decode_host_packet_header({to_host.word0, to_host.word1}).value();
    return event;
  }();
  const auto data = [](std::uint64_t begin, std::uint64_t end) {
    PortEvent event;
    event.host_begin = begin;
    event.host_end = end;
    return event;
  };
  const auto words = [](PortEvent::Kind kind, std::uint32_t word0, std::uint32_t word1 = 0) {
    PortEvent event;
    event.kind = kind;
    event.word0 = word0;
    event.word1 = word1;
    return event;
  };
  const struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> sends;
    std::vector<std::vector<PortEvent>> port;  // of each send
  } cases[] = {
      {"a header and a data word, then a data word and an xreq pair",
       {to_host.word0, to_host.word1, 7, 9, 2, 0},
       {3, 3},
       {{header, data(64, 68)}, {data(68, 72), words(PortEvent::Kind::XreqPair, 2, 0)}}},
      {"the data and the next pair's first word",
       {to_host.word0, to_host.word1, 7, 9, 2, 0},
       {2, 3, 1},
       {{header},
        {data(64, 72), words(PortEvent::Kind::PairStarted, 2)},
        {words(PortEvent::Kind::XreqPair, 2, 0)}}},
  };
  constexpr std::uint32_t PACKET_ADDRESS = rt::HOST_PACKET_ADDRESS;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ex::TileToHostProgram program;
    program.packet_words = c.words;
    std::uint32_t word = PACKET_ADDRESS / 4;
    for (const std::uint32_t count : c.sends) {
      program.instructions.push_back(ex::encode_send(count - 1, 3, word).value());
      word += count;
    }
    DeviceMemory tiles{TileFill::pattern()};
    std::vector<std::byte> host(4096);
    Recorder recorder;
    const detail::ProgramLog log{recorder, {Phase::Output, 0}, rt::HostProgramRole::Complete};
    const auto ran = detail::execute_program(program, ProgramPlacement{3, PACKET_ADDRESS}, tiles,
                                             host, nullptr, nullptr, {}, &log);
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    ASSERT_EQ(recorder.instructions.size(), c.sends.size());
    for (std::size_t k = 0; k < c.sends.size(); ++k) {
      EXPECT_EQ(recorder.instructions[k].port, c.port[k]) << "send " << k;
    }
  }
}

}  // namespace
}  // namespace vorelk_device
