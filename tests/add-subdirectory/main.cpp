#include <iostream>
#include <vorelk/exchange.hpp>
#include <vorelk/runtime.hpp>

namespace rt = vorelk_runtime;

// The README's example: one input binding in two region slices on two tiles, laid out, and the
// complete program of every input transfer assembled. Prints the number of input transfers (the
// command read and one packet per slice).
int main() {
  vorelk_package::Binding tokens{.name = "tokens", .dtype = "u8", .shape = {512}};
  tokens.slices.push_back({.tile = 1, .tile_address = 0x50000, .file_offset = 0, .size = 256});
  tokens.slices.push_back({.tile = 2, .tile_address = 0x50000, .file_offset = 256, .size = 256});

  rt::ExecutableGraph graph;
  graph.host_inputs.push_back(tokens);

  const auto layout = rt::build_host_layout(graph);
  if (!layout) {
    std::cerr << layout.error().message();
    if (const auto failure = rt::locate_host_layout_failure(graph)) {
      std::cerr << ": " << failure->reason;
    }
    std::cerr << '\n';
    return 1;
  }
  for (const rt::HostTransfer& transfer : layout->inputs) {
    const auto program = rt::assemble_host_program(transfer, rt::HostProgramRole::Complete,
                                                   rt::FIXED_HOST_TILE_ADDRESSES);
    if (!program) {
      std::cerr << program.error().message() << '\n';
      return 1;
    }
  }
  std::cout << layout->inputs.size() << '\n';
  return layout->inputs.size() == 3 ? 0 : 1;
}
