/*
 * Exercises the library from graph to simulated run: a graph with one input and one output is laid
 * out, each transfer's program is assembled, verified and printed, and the layout is then run on
 * the virtual device. Checks go through expect, which counts failures and carries on, so code that
 * indexes or dereferences a result needs its own guard. The layout made at the start feeds every
 * later step except the decoding of one fixed word, and the exit status is 0 only if nothing
 * failed.
 */
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <vorelk/compiler.hpp>
#include <vorelk/device.hpp>
#include <vorelk/exchange.hpp>
#include <vorelk/package.hpp>
#include <vorelk/runtime.hpp>

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;

namespace {

// Shared by all checks; main reads it once to stop early and again at the end for the exit status.
int failures = 0;

// Doesn't stop the program or tell the caller the outcome, so callers repeat a condition when the
// code after it depends on it.
void expect(bool condition, std::string_view what) {
  if (!condition) {
    std::cerr << "FAILED: " << what << '\n';
    ++failures;
  }
}

// One slice covers the whole binding. With u8 elements the single dimension equals the byte count,
// so size 256 gives shape {256} and a slice of 256 bytes from file offset 0. The size must fit in
// 32 bits, as the shape entry is narrowed.
vorelk_package::Binding binding(std::string name, std::uint32_t tile, std::uint32_t tile_address,
                                std::uint64_t size) {
  vorelk_package::Binding result;
  result.name = std::move(name);
  result.dtype = "u8";
  result.shape = {static_cast<std::uint32_t>(size)};
  result.slices.push_back(
      {.tile = tile, .tile_address = tile_address, .file_offset = 0, .size = size});
  return result;
}

// Assembles the complete program of `transfer` at the runtime's fixed tile addresses, checks it
// with the verifier and prints it decoded; returns the program, empty on failure.
ex::TileToHostProgram assemble_and_print(const rt::HostTransfer& transfer) {
  auto program =
      rt::assemble_host_program(transfer, rt::HostProgramRole::Complete, rt::HOST_PACKET_ADDRESS,
                                rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS);
  if (!program) {
    expect(false, "assemble_host_program: " + program.error().message());
    return {};
  }
  const auto verdict = rt::verify_host_program(*program, transfer, rt::HostProgramRole::Complete,
                                               rt::HOST_PACKET_ADDRESS, rt::HOST_COMMAND_ADDRESS,
                                               rt::HOST_ZERO_READ_ADDRESS);
  // The error is read only when there is no verdict value. The joined text is a temporary that
  // lives until expect returns, long enough for its string_view parameter.
  expect(verdict.has_value(), verdict ? "" : "verify_host_program: " + verdict.error().message());
  const auto packet_size = rt::host_packet_size(transfer);
  // The packet size is in bytes, at 4 for each packet word.
  expect(packet_size && *packet_size == 4 * program->packet_words.size(), "host_packet_size");
  // The emptiness test comes first because back() on an empty vector is undefined.
  expect(!program->instructions.empty() &&
             program->instructions.back() == static_cast<std::uint32_t>(ex::FixedWord::ProgramEnd),
         "program ends with the program end word");

  // std::hex stays in force on the stream, so std::dec is needed before the byte and word counts.
  std::cout << "transfer tile " << transfer.physical_tile << " host 0x" << std::hex
            << transfer.host_offset << std::dec << ' ' << transfer.bytes
            << " bytes: " << program->instructions.size() << " instructions, "
            << program->packet_words.size() << " packet words\n";
  for (const std::uint32_t word : program->instructions) {
    std::cout << "  " << ex::format_instruction(ex::decode_instruction(word)) << '\n';
  }
  // The program sits inside the result object, so returning *program without the move would copy
  // its vectors.
  return std::move(*program);
}

}  // namespace

// Lays out a graph of one host input and one host output, assembles, verifies and decodes the
// complete program of every transfer, and decodes the header of the output's packet.
int main() {
  rt::ExecutableGraph graph;
  // The bindings below are on tiles 1 and 5, both under this count.
  graph.schedule.tile_count = 8;
  graph.host_inputs.push_back(binding("in", 1, 0x50400, 256));
  graph.host_outputs.push_back(binding("out", 5, 0x53000, 64));

  const auto layout = rt::build_host_layout(graph);
  if (!layout) {
    std::cerr << "build_host_layout: " << layout.error().message() << '\n';
    return 1;
  }
  // The command read, then one to-tile transfer; one to-host transfer.
  expect(layout->inputs.size() == 2 && layout->outputs.size() == 1, "transfer counts");
  // The size is tested again because the check above doesn't stop on a wrong count, and && then
  // keeps the indexing within bounds.
  expect(layout->inputs.size() == 2 &&
             layout->inputs[0].direction == rt::HostDirection::CommandRead &&
             layout->inputs[1].direction == rt::HostDirection::ToTile,
         "input directions");
  expect(layout->protocol.calls.size() == 1 && layout->protocol.calls[0].phases == 4,
         "one call of 2 + 1 + 1 phases");
  // Ends the run on a wrong layout; going on with no outputs would make outputs[0] below an
  // invalid access.
  if (failures != 0) {
    return 1;
  }

  for (const rt::HostTransfer& transfer : layout->inputs) {
    assemble_and_print(transfer);
  }
  const rt::HostTransfer& output = layout->outputs[0];
  const ex::TileToHostProgram program = assemble_and_print(output);

  // The first two packet words of a to-host program are the header of its first packet.
  if (program.packet_words.size() >= 2) {
    const auto header =
        ex::decode_host_packet_header({program.packet_words[0], program.packet_words[1]});
    expect(header.has_value(), "the first packet words decode as a header");
    if (header) {
      std::cout << ex::format_header(*header) << '\n';
      // Tile 5 and 64 bytes are the values given to the out binding, carried through layout,
      // assembly and decoding. The host offset is chosen by the layout, so it is compared with the
      // transfer and not with a constant.
      expect(header->kind == ex::HostPacketKind::TileToHost && header->physical_tile == 5 &&
                 header->host_offset == output.host_offset && header->bytes == 64,
             "header of the output packet");
    }
  } else {
    expect(false, "to-host program has packet words");
  }

  // A constant word with its expected text pins down the decoder and the formatter independently
  // of what the assembler produces.
  const ex::Instruction send = ex::decode_instruction(0x782A02C3);
  expect(std::holds_alternative<ex::SendInstruction>(send) &&
             ex::format_instruction(send) == "send 2 words from word 0x14058 towards 3",
         "decode of a send word");

  // The virtual device runs the layout against staged host memory.
  auto memory = rt::HostMemory::for_layout(*layout);
  // As long as the in binding, 256 bytes. The span in files only refers to this vector, so it has
  // to stay alive while the input is staged.
  const std::vector<std::byte> input(256, std::byte{0x42});
  const std::vector<std::span<const std::byte>> files = {input};
  expect(memory && rt::stage_inputs(*layout, graph, files, 9, *memory), "staging the input");
  // Tested again because expect returns even when there is no memory. If only the staging failed,
  // the device still runs, but the failure is already counted.
  if (memory) {
    const auto run = vorelk_device::run_host_exchange(*layout, graph, *memory);
    // run is tested before it is dereferenced, and all 256 input bytes have to be counted as
    // intact.
    expect(run && run->intact() && run->inputs[0].intact_bytes == 256, "a run of the device");
  }

  std::cout << (failures == 0 ? "ok" : "failed") << '\n';
  return failures == 0 ? 0 : 1;
}
