#include <iostream>
#include <utility>
#include <vorelk/exchange.hpp>
#include <vorelk/runtime.hpp>

// Lays out one small input binding and prints the number of input transfers (command read + 1).
int main() {
  vorelk_package::Binding binding;
  binding.slices.push_back({.tile = 1, .tile_address = 0x50000, .file_offset = 0, .size = 256});
  vorelk_runtime::ExecutableGraph graph;
  graph.host_inputs.push_back(std::move(binding));

  const auto layout = vorelk_runtime::build_host_layout(graph);
  if (!layout) {
    std::cerr << layout.error().message() << '\n';
    return 1;
  }
  std::cout << layout->inputs.size() << '\n';
  return layout->inputs.size() == 2 ? 0 : 1;
}
