// Whole host exchanges on the virtual device: the loopback of one binding, a table of graphs the
// layout accepts but whose data the run damages, altered programs inside a run, and the faults a
// run stops with.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "device_test_support.hpp"
#include "exchange_run.hpp"

namespace vorelk_device {
namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using test_support::binding;
using test_support::collect;
using test_support::damage_lines;
using test_support::graph;
using test_support::region;
using test_support::stage;
using test_support::Staged;

RunOptions pattern_options() {
  RunOptions options;
  options.tile_fill = TileFill::pattern();
  return options;
}

// One binding of 4096 bytes on tile 0 at 0x53000, both input and output: the input file goes in
// through five packets after the command read and comes back out in seventeen, in complete and
// in split mode alike.
TEST(RunHostExchange, LoopbackOfOneBindingGivesTheInputFileBack) {
  const auto tensor = binding("tensor", {region(0, 0x53000, 0, 4096)});
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "complete");
    Staged s = stage(graph({tensor}, {tensor}), 5);
    RunOptions options = pattern_options();
    options.split = split;
    options.coordinator_tile = 9;
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_TRUE(report->intact());
    EXPECT_EQ(damage_lines(*report), std::vector<std::string>{});
    EXPECT_EQ(report->inputs, (std::vector<BindingResult>{{"tensor", 4096, 4096, 5, 5}}));
    EXPECT_EQ(report->outputs, (std::vector<BindingResult>{{"tensor", 4096, 4096, 1, 17}}));
    EXPECT_EQ(collect(s), s.inputs);

    // The command read, five to-tile transfers and one to-host transfer; split mode runs every
    // transfer but the command read as two programs.
    EXPECT_EQ(report->programs, split ? 13u : 7u);
    EXPECT_EQ(report->totals.read_requests, 6u);
    EXPECT_EQ(report->totals.xreq_pairs, 7u);
    EXPECT_EQ(report->totals.zero_byte_reads, 1u);
    EXPECT_EQ(report->totals.loose_words, 1u);
    EXPECT_EQ(report->totals.packets_to_host, 17u);
    EXPECT_EQ(report->totals.bytes_to_host, 4096u);
    EXPECT_EQ(report->tiles.find(0)->read_word(rt::HOST_COMMAND_ADDRESS),
              test_support::TEST_COMMAND);
  }
}

// Graphs the layout accepts, whose data the run damages because the fixed program addresses lie
// inside the exchange window: each with the exact damage and what still arrived.
TEST(RunHostExchange, DamageOfAcceptedGraphsIsReportedExactly) {
  const struct Case {
    std::string name;
    rt::ExecutableGraph graph;
    std::vector<std::string> damage;
    std::vector<std::uint64_t> intact_inputs;
    std::vector<std::uint64_t> intact_outputs;
  } cases[] = {
      {"input slice over the command word",
       graph({binding("cmd", {region(0, 0x50000, 0, 64)})}, {}),
       {"the command word tile 0 0x50000..0x50004 overwritten by the read answer of input "
        "transfer 1"},
       {64},
       {}},
      {"input slice over the packet words of a later transfer on its tile",
       graph({binding("pw", {region(1, 0x50100, 0, 256)}),
              binding("next", {region(1, 0x52000, 0, 64)})},
             {}),
       {"input 'pw' slice 0 tile 1 0x50160..0x50178 overwritten by the packet words of input "
        "transfer 2",
        "input 'pw' slice 0 tile 1 0x50160..0x50178: 23 bytes differ"},
       {233, 64},
       {}},
      {"two input slices on the same tile bytes",
       graph(
           {binding("a", {region(2, 0x51000, 0, 128)}), binding("b", {region(2, 0x51040, 0, 128)})},
           {}),
       {"input 'a' slice 0 tile 2 0x51040..0x51080 overwritten by the read answer of input "
        "transfer 2",
        "input 'a' slice 0 tile 2 0x51040..0x51080: 64 bytes differ"},
       {64, 128},
       {}},
      {"output slice under its own packet words",
       graph({}, {binding("o", {region(3, 0x50100, 0, 1024)})}),
       {"output 'o' slice 0 tile 3 0x50160..0x50190 overwritten by the packet words of output "
        "transfer 0",
        "output 'o' slice 0 host 0xa0..0xd0: 47 bytes differ"},
       {},
       {977}},
      {"output slice under the packet words of an earlier transfer on its tile",
       graph({}, {binding("first", {region(4, 0x40000, 0, 64)}),
                  binding("second", {region(4, 0x50170, 0, 64)})}),
       {"output 'second' slice 0 tile 4 0x50170..0x50178 overwritten by the packet words of "
        "output transfer 0",
        "output 'second' slice 0 tile 4 0x50170..0x50178 overwritten by the packet words of "
        "output transfer 1",
        "output 'second' slice 0 host 0x80..0x88: 8 bytes differ"},
       {},
       {64, 56}},
      {"output slices ending where the packet words begin and beginning where they end",
       graph({}, {binding("below", {region(4, 0x50120, 0, 64)}),
                  binding("above", {region(4, 0x50178, 0, 64)}),
                  binding("under", {region(4, 0x50174, 0, 8)})}),
       {"output 'under' slice 0 tile 4 0x50174..0x50178 overwritten by the packet words of "
        "output transfer 0",
        "output 'under' slice 0 tile 4 0x50174..0x50178 overwritten by the packet words of "
        "output transfer 1",
        "output 'under' slice 0 tile 4 0x50174..0x50178 overwritten by the packet words of "
        "output transfer 2",
        "output 'under' slice 0 host 0xc0..0xc4: 4 bytes differ"},
       {},
       {64, 64, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Staged s = stage(c.graph, 3);
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, pattern_options());
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(damage_lines(*report), c.damage);
    std::vector<std::uint64_t> intact_inputs;
    for (const auto& result : report->inputs) {
      intact_inputs.push_back(result.intact_bytes);
    }
    std::vector<std::uint64_t> intact_outputs;
    for (const auto& result : report->outputs) {
      intact_outputs.push_back(result.intact_bytes);
    }
    EXPECT_EQ(intact_inputs, c.intact_inputs);
    EXPECT_EQ(intact_outputs, c.intact_outputs);
    EXPECT_FALSE(report->intact());
  }
}

// Programs altered inside a run: a header bit that moves a packet 64 bytes on in host memory is
// damage, a dropped data send stops the run naming the transfer.
TEST(RunHostExchange, AlteredProgramsGiveTheirDamageOrFault) {
  const auto graph_of_two = graph(
      {}, {binding("x", {region(5, 0x40000, 0, 256)}), binding("y", {region(6, 0x40000, 0, 256)})});
  {
    Staged s = stage(graph_of_two, 4);
    RunOptions options = pattern_options();
    options.alter_program = [](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
      if (ref == TransferRef{Phase::Output, 0}) {
        p.packet_words[1] += 1 << 4;  // host offset one 64-byte unit on
      }
    };
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(damage_lines(*report),
              (std::vector<std::string>{
                  "host 0x140..0x180 written outside the transfer's host range by the packet data "
                  "of output transfer 0 from tile 5",
                  "output 'x' slice 0 host 0x40..0x140: 256 bytes differ"}));
    EXPECT_EQ(report->outputs[0].intact_bytes, 0u);
    // y's own transfer wrote its bytes after x's stray packet: y arrived intact.
    EXPECT_EQ(report->outputs[1].intact_bytes, 256u);
  }
  {
    Staged s = stage(graph_of_two, 4);
    RunOptions options = pattern_options();
    options.split = true;
    options.alter_program = [](TransferRef ref, rt::HostProgramRole role,
                               ex::TileToHostProgram& p) {
      if (ref.index == 1 && role == rt::HostProgramRole::Source) {
        p.instructions.erase(p.instructions.begin() + 7);  // the data send after the header
      }
    };
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, DeviceError::Kind::PacketDataShort);
    EXPECT_EQ(report.error().message(),
              "output transfer 1, tile 6, instruction 6: the program ended with 62 data words of "
              "the packet to host offset 0x148 still due");
  }
}

// Host bytes written in the input phase are compared as the phase leaves them: input b's program
// replaced by one that sends 64 tile bytes of its tile into the middle of a's file, after a
// arrived, leaves those 64 bytes of a differing, in the run that compares each slice where its
// bytes arrive as in the plain run that compares them all at the end.
TEST(RunHostExchange, HostBytesWrittenInTheInputPhaseAreComparedAsItLeavesThem) {
  const auto inputs = std::vector{binding("a", {region(1, 0x50000, 0, 256)}),
                                  binding("b", {region(2, 0x50000, 0, 256)})};
  // Every fast form (input slices compared where written) or every plain one.
  const auto run = [&](detail::OverwriteJudging judging) {
    Staged s = stage(graph(inputs, {}), 3);
    const std::uint32_t a_file = s.layout.inputs[1].host_offset;
    RunOptions options = pattern_options();
    options.alter_program = [&](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
      if (ref == TransferRef{Phase::Input, 2}) {
        p = *ex::assemble_tile_to_host_program(2, 0x40000, a_file + 64, 64, rt::HOST_PACKET_ADDRESS,
                                               rt::HOST_ZERO_READ_ADDRESS);
      }
    };
    auto report = detail::run_host_exchange(s.layout, s.graph, s.memory, options,
                                            detail::OverlapSearch::Tree, judging);
    if (!report) {
      ADD_FAILURE() << report.error().message();
      return RunReport{};
    }
    return std::move(*report);
  };
  const RunReport fast = run(detail::OverwriteJudging::UnlessProvenClear);
  const RunReport plain = run(detail::OverwriteJudging::EveryWrite);
  EXPECT_EQ(damage_lines(fast), damage_lines(plain));
  EXPECT_EQ(fast.inputs, plain.inputs);
  EXPECT_EQ(damage_lines(fast),
            (std::vector<std::string>{
                "host 0x80..0xc0 written outside the transfer's host range by the packet data of "
                "input transfer 2 from tile 2",
                "input 'a' slice 0 tile 1 0x50040..0x50080: 63 bytes differ",
                "input 'b' slice 0 tile 2 0x50000..0x50100: 256 bytes differ"}));
}

// A read answer is judged on the tile it lands on: the host bytes of the command word read into
// another tile at the command word's address deliver no place there.
TEST(RunHostExchange, ReadAnswersAreJudgedOnTheTileTheyLandOn) {
  Staged s = stage(graph({binding("in", {region(1, 0x50000, 0, 4)})}, {}), 6);
  const std::uint32_t command_offset = s.layout.inputs[0].host_offset;
  RunOptions options = pattern_options();
  options.alter_program = [&](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
    if (ref == TransferRef{Phase::Input, 1}) {
      // The header's word 1: tile 1's parity bit, the host offset in words, one word.
      p.packet_words[5] = 0x80000000u | (command_offset / 4) << 4 | 1;
    }
  };
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(damage_lines(*report),
            (std::vector<std::string>{
                "tile 1 0x50000..0x50004 written outside every place by the read answer of input "
                "transfer 1",
                "input 'in' slice 0 tile 1 0x50000..0x50004: 4 bytes differ"}));
}

// A header pair that reaches the host split across two sends is taken as when it came whole:
// every to-tile program sending its xreq pair and header as 3 words and 1 leaves the run's
// report as it was. A single word first is a loose word, and the run stops at the next send.
TEST(RunHostExchange, HeaderPairSplitAcrossSendsArrivesAsWhenWhole) {
  const auto tensor = binding("tensor", {region(0, 0x53000, 0, 4096)});
  // The complete to-tile program sends words 0 and 1 (the pair 1, 0) at instruction 5 and words 4
  // and 5 (the header) at instruction 6; with the header moved to words 2 and 3, the four words
  // lie together and can be cut anywhere.
  const auto cut = [](std::uint32_t first) {
    return [first](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
      if (ref.phase != Phase::Input || ref.index == 0) {
        return;
      }
      p.packet_words[2] = p.packet_words[4];
      p.packet_words[3] = p.packet_words[5];
      const std::uint32_t base = rt::HOST_PACKET_ADDRESS / 4;
      p.instructions[5] = *ex::encode_send(first - 1, 3, base);
      p.instructions[6] = *ex::encode_send(4 - first - 1, 3, base + first);
    };
  };
  Staged whole = stage(graph({tensor}, {tensor}), 8);
  const auto expected = run_host_exchange(whole.layout, whole.graph, whole.memory);
  ASSERT_TRUE(expected.has_value()) << expected.error().message();
  ASSERT_TRUE(expected->intact());

  Staged pieces = stage(graph({tensor}, {tensor}), 8);
  RunOptions options;
  options.alter_program = cut(3);
  const auto report = run_host_exchange(pieces.layout, pieces.graph, pieces.memory, options);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->damage, expected->damage);
  EXPECT_EQ(report->inputs, expected->inputs);
  EXPECT_EQ(report->outputs, expected->outputs);
  EXPECT_EQ(report->totals, expected->totals);
  EXPECT_EQ(collect(pieces), whole.inputs);

  Staged loose = stage(graph({tensor}, {tensor}), 8);
  options.alter_program = cut(1);
  const auto stopped = run_host_exchange(loose.layout, loose.graph, loose.memory, options);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, DeviceError::Kind::HeaderRefused);
  EXPECT_EQ(stopped.error().transfer, (TransferRef{Phase::Input, 1}));
  EXPECT_EQ(stopped.error().instruction_index, 6u);
}

// Slices and buffers that end exactly at the end of tile memory, and output bytes that end
// exactly at the end of host memory, arrive; a word further is refused.
TEST(RunHostExchange, RangesEndingAtTheEndOfTileAndHostMemory) {
  constexpr std::uint32_t END = TILE_MEMORY_BYTES;
  {
    Staged s = stage(graph({}, {binding("last", {region(7, END - 256, 0, 256)})}), 1);
    rt::InitialBuffer buffer{.tile = 7, .address = END - 256, .words = {}};
    for (std::uint32_t k = 0; k < 64; ++k) {
      buffer.words.push_back(0x01010101u * k);
    }
    s.graph.initial_buffers.push_back(buffer);
    s.graph.initial_buffers.push_back({.tile = 7, .address = END, .words = {}});
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, pattern_options());
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_TRUE(report->intact()) << damage_lines(*report).size();
    const auto files = collect(s);
    for (std::uint32_t k = 0; k < 256; ++k) {
      EXPECT_EQ(std::to_integer<std::uint32_t>(files[0][k]), k / 4) << k;
    }
  }
  const struct Case {
    std::string name;
    rt::InitialBuffer buffer;
  } buffers_past[] = {
      {"one word at the end", {.tile = 7, .address = END, .words = {1}}},
      {"no words a word past the end", {.tile = 7, .address = END + 4, .words = {}}},
      {"64 words a word short of the end",
       {.tile = 7, .address = END - 252, .words = std::vector<std::uint32_t>(64)}},
  };
  for (const Case& c : buffers_past) {
    SCOPED_TRACE(c.name);
    Staged s = stage(graph({}, {binding("last", {region(7, END - 256, 0, 256)})}), 1);
    s.graph.initial_buffers.push_back(c.buffer);
    const auto report = run_host_exchange(s.layout, s.graph, s.memory);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, DeviceError::Kind::LayoutMismatch);
  }
  // One output from host offset 64: 4032 bytes end with the first host page, 4036 pass it.
  for (const std::uint64_t bytes : {4032u, 4036u}) {
    SCOPED_TRACE(bytes);
    Staged s = stage(graph({}, {binding("page", {region(2, 0x40000, 0, bytes)})}), 1);
    auto one_page = rt::HostMemory::with_pages(1);
    ASSERT_TRUE(one_page.has_value());
    const auto report = run_host_exchange(s.layout, s.graph, *one_page, pattern_options());
    if (bytes == 4032) {
      ASSERT_TRUE(report.has_value()) << report.error().message();
      EXPECT_TRUE(report->intact());
      EXPECT_EQ(report->outputs[0].intact_bytes, 4032u);
    } else {
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().kind, DeviceError::Kind::HostRangeOutside);
    }
  }
}

// Packet data moved in host memory by its header: what lands outside the transfer's own range
// is damage from where it lands, below the range, across its end or wholly above it.
TEST(RunHostExchange, PacketDataMovedInHostMemoryIsDamageWhereItLands) {
  const auto graph_of_two = graph(
      {}, {binding("x", {region(5, 0x40000, 0, 256)}), binding("y", {region(6, 0x40000, 0, 256)})});
  const struct Case {
    std::string name;
    std::uint64_t transfer;  // x's (0) or y's (1)
    int units;               // of 64 bytes, added to the host offset of its one packet
    std::vector<std::string> damage;
  } cases[] = {
      {"a unit below",
       0,
       -1,
       {"host 0x0..0x40 written outside the transfer's host range by the packet data of output "
        "transfer 0 from tile 5",
        "output 'x' slice 0 host 0x40..0x140: 256 bytes differ"}},
      {"five units below, wholly outside and over x, which is compared again",
       1,
       -5,
       {"host 0x0..0x100 written outside the transfer's host range by the packet data of output "
        "transfer 1 from tile 6",
        "output 'x' slice 0 host 0x40..0x100: 191 bytes differ",
        "output 'y' slice 0 host 0x140..0x240: 256 bytes differ"}},
      {"five units above, wholly outside",
       0,
       5,
       {"host 0x180..0x280 written outside the transfer's host range by the packet data of "
        "output transfer 0 from tile 5",
        "output 'x' slice 0 host 0x40..0x140: 255 bytes differ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Staged s = stage(graph_of_two, 4);
    RunOptions options = pattern_options();
    options.alter_program = [&](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
      if (ref == TransferRef{Phase::Output, c.transfer}) {
        p.packet_words[1] =
            static_cast<std::uint32_t>(static_cast<int>(p.packet_words[1]) + c.units * (1 << 4));
      }
    };
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(damage_lines(*report), c.damage);
  }
}

// A read request sent twice delivers its bytes twice: the slice's own bytes arriving again
// damage nothing, and the transfer counts once with two packets.
TEST(RunHostExchange, ReadRequestSentTwiceDeliversItsSliceTwiceAndDamagesNothing) {
  const auto tensor = binding("tensor", {region(0, 0x53000, 0, 4096)});
  Staged s = stage(graph({tensor}, {}), 5);
  RunOptions options = pattern_options();
  options.alter_program = [](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
    if (ref == TransferRef{Phase::Input, 2}) {
      p.instructions.insert(p.instructions.begin() + 6, p.instructions[6]);  // the header send
    }
  };
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(damage_lines(*report), std::vector<std::string>{});
  EXPECT_EQ(report->inputs, (std::vector<BindingResult>{{"tensor", 4096, 4096, 5, 6}}));
  EXPECT_EQ(report->totals.read_requests, 7u);
  // The command read's delay is the only one, and no to-tile program has a sans.
  EXPECT_EQ(report->totals.sans, 0u);
  EXPECT_EQ(report->totals.delays, 1u);
}

// Programs with no packet words place none: split mode with every coordinator program emptied
// leaves no program area on the coordinator's tile and no empty area anywhere.
TEST(RunHostExchange, ProgramsWithoutPacketWordsLeaveNoProgramArea) {
  const auto tensor = binding("tensor", {region(1, 0x53000, 0, 1024)});
  Staged s = stage(graph({tensor}, {tensor}), 5);
  RunOptions options = pattern_options();
  options.split = true;
  options.coordinator_tile = 9;
  options.alter_program = [](TransferRef, rt::HostProgramRole role, ex::TileToHostProgram& p) {
    if (role == rt::HostProgramRole::Coordinator) {
      p = {};
    }
  };
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  ASSERT_FALSE(report->program_areas.empty());
  for (const TileRange& area : report->program_areas) {
    EXPECT_LT(area.begin, area.end);
    EXPECT_NE(area.tile, 9u);
  }
}

// Output bytes that no host slice of the call maps did not arrive: with the middle one of an
// output's three host slices gone from the call, its 4096 bytes differ.
TEST(RunHostExchange, OutputBytesThatNoHostSliceMapsDiffer) {
  Staged s = stage(graph({}, {binding("o", {region(2, 0x40000, 0, 8192)})}), 1);
  auto& host_slices = s.layout.protocol.calls.front().outputs;
  ASSERT_EQ(host_slices.size(), 3u);
  host_slices.erase(host_slices.begin() + 1);
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, pattern_options());
  ASSERT_TRUE(report.has_value()) << report.error().message();
  ASSERT_EQ(report->damage.size(), 1u);
  EXPECT_EQ(report->damage[0].kind, Damage::Kind::BytesDiffer);
  EXPECT_EQ(report->damage[0].differing_bytes, 4096u);
  EXPECT_EQ(report->outputs[0].intact_bytes, 8192u - 4096u);
}

// A layout that does not move the graph's output slices, or slices that lie outside the device,
// refuse the run before anything runs.
TEST(RunHostExchange, LayoutsThatDoNotFitTheGraphAreRefused) {
  const auto out = binding("out", {region(1, 0x40000, 0, 64)});
  const struct Case {
    std::string name;
    void (*alter)(Staged&);
    std::string message;
  } cases[] = {
      {"a transfer of another byte count", [](Staged& s) { s.layout.outputs[0].bytes = 128; },
       "output transfer 0 does not move output region slice 0 of binding 'out'"},
      {"a transfer from another tile", [](Staged& s) { s.layout.outputs[0].physical_tile = 2; },
       "output transfer 0 does not move output region slice 0 of binding 'out'"},
      {"a transfer too many", [](Staged& s) { s.layout.outputs.push_back(s.layout.outputs[0]); },
       "2 output transfers for 1 output region slices"},
      {"a slice on a tile the device lacks",
       [](Staged& s) { s.graph.host_outputs[0].slices[0].tile = 4096; },
       "region slice 0 of binding 'out' lies outside the device"},
      {"a slice a word past the end of tile memory",
       [](Staged& s) { s.graph.host_outputs[0].slices[0].tile_address = 0x100000 - 60; },
       "region slice 0 of binding 'out' lies outside the device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Staged s = stage(graph({}, {out}), 1);
    c.alter(s);
    const auto report = run_host_exchange(s.layout, s.graph, s.memory);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, DeviceError::Kind::LayoutMismatch);
    EXPECT_EQ(report.error().message(), c.message);
  }
}

TEST(RunHostExchange, RefusesWhatItCannotRun) {
  const auto in = binding("in", {region(1, 0x51000, 0, 64)});
  const auto out = binding("out", {region(1, 0x40000, 0, 64)});
  {
    Staged s = stage(graph({in}, {out}), 1);
    s.layout.inputs[1].bytes = 8192;  // no longer one packet
    const auto report = run_host_exchange(s.layout, s.graph, s.memory);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind, DeviceError::Kind::Assembly);
    EXPECT_EQ(report.error().message(),
              "input transfer 1, tile 1: host exchange address or length is not encodable");
  }
  {
    Staged s = stage(graph({in}, {out}), 1);
    s.layout.outputs[0].tile_address += 4;
    const auto report = run_host_exchange(s.layout, s.graph, s.memory);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().message(),
              "output transfer 0 does not move output region slice 0 of binding 'out'");
  }
  {
    Staged s = stage(graph({in}, {out}), 1);
    s.graph.initial_buffers.push_back({.tile = 1, .address = 0xFFFFC, .words = {1, 2}});
    const auto report = run_host_exchange(s.layout, s.graph, s.memory);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().message(),
              "tile 1: initial buffer 0 of 8 bytes at 0xffffc lies outside tile memory");
  }
}

// The initial buffers are what an output reads when nothing else wrote its tile bytes.
TEST(RunHostExchange, OutputsCarryTheInitialBuffers) {
  Staged s = stage(graph({}, {binding("out", {region(7, 0x60000, 0, 16)})}), 1);
  s.graph.initial_buffers.push_back(
      {.tile = 7, .address = 0x60004, .words = {0x03020100, 0x07060504}});
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, RunOptions{});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->intact());
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0};
  const auto files = collect(s);
  ASSERT_EQ(files[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::to_integer<std::uint8_t>(files[0][i]), expected[i]) << i;
  }
}

}  // namespace
}  // namespace vorelk_device

namespace vorelk_device {
namespace {

// Host writes outside the running transfer's range are met with every output slice sent when the
// output phase ends: half a million of them, over 65,536 slices, are judged in one sort and a
// search per slice (met one by one with every slice, they took 70 times as long). The first
// transfer's packet goes to host offset 0, below every slice, and is sent again and again.
TEST(RunHostExchange, ManyHostWritesOutsideTheirRangeAreJudgedOverManySlices) {
  constexpr std::uint32_t SLICES = 65536;
  constexpr std::size_t STRAY_PACKETS = 500000;
  vorelk_package::Binding many = binding("many", {});
  for (std::uint32_t k = 0; k < SLICES; ++k) {
    many.slices.push_back(region(0, 4 * k, 4 * k, 4));
  }
  Staged s = stage(graph({}, {many}), 3);
  RunOptions options = pattern_options();
  options.alter_program = [](TransferRef ref, rt::HostProgramRole, ex::TileToHostProgram& p) {
    if (ref != TransferRef{Phase::Output, 0}) {
      return;
    }
    p.packet_words[1] = 1;  // tile 0's parity bit, host offset 0, one word
    // The header send (the pair at the packet address) and the data send after it, again.
    const auto header = std::find(p.instructions.begin(), p.instructions.end(),
                                  *ex::encode_send(1, 3, rt::HOST_PACKET_ADDRESS / 4));
    ASSERT_NE(header, p.instructions.end());
    const std::array<std::uint32_t, 2> packet = {header[0], header[1]};
    std::vector<std::uint32_t> again;
    for (std::size_t k = 1; k < STRAY_PACKETS; ++k) {
      again.insert(again.end(), packet.begin(), packet.end());
    }
    p.instructions.insert(header + 2, again.begin(), again.end());
  };
  const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  const auto outside =
      std::count_if(report->damage.begin(), report->damage.end(), [](const Damage& d) {
        return d.kind == Damage::Kind::HostWriteOutsidePlace && d.begin == 0 && d.end == 4;
      });
  EXPECT_EQ(outside, static_cast<std::ptrdiff_t>(STRAY_PACKETS));
  // Slice 0 was never written (its bytes differ, or hold the pattern by chance); no other slice
  // was written into.
  EXPECT_GE(report->outputs[0].intact_bytes, 4u * (SLICES - 1));
  EXPECT_EQ(report->outputs[0].packets, STRAY_PACKETS + SLICES - 1);
}

}  // namespace
}  // namespace vorelk_device
