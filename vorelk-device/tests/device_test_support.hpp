#pragma once

// Graphs laid out, staged with random input files and run on the virtual device, for the
// device's tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "vorelk/device.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_device::test_support {

using Bytes = std::vector<std::byte>;

inline vorelk_package::RegionSlice region(std::uint32_t tile, std::uint32_t tile_address,
                                          std::uint64_t file_offset, std::uint64_t size) {
  return {.tile = tile, .tile_address = tile_address, .file_offset = file_offset, .size = size};
}

inline vorelk_package::Binding binding(std::string name,
                                       std::vector<vorelk_package::RegionSlice> slices) {
  return {.name = std::move(name), .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

inline vorelk_runtime::ExecutableGraph graph(std::vector<vorelk_package::Binding> inputs,
                                             std::vector<vorelk_package::Binding> outputs) {
  vorelk_runtime::ExecutableGraph result;
  result.schedule.tile_count = 1472;
  result.host_inputs = std::move(inputs);
  result.host_outputs = std::move(outputs);
  return result;
}

inline Bytes random_bytes(std::mt19937_64& rng, std::uint64_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::byte>(rng());
  }
  return bytes;
}

// A graph with its layout and host memory, its input files staged.
struct Staged {
  vorelk_runtime::ExecutableGraph graph;
  vorelk_runtime::HostLayout layout;
  vorelk_runtime::HostMemory memory;
  std::vector<Bytes> inputs;
};

inline constexpr std::uint32_t TEST_COMMAND = 0xC0DE0017;

// Lays out `g` (which must be accepted) and stages random input files made from `seed`.
inline Staged stage(vorelk_runtime::ExecutableGraph g, std::uint64_t seed) {
  Staged s;
  auto layout = vorelk_runtime::build_host_layout(g);
  EXPECT_TRUE(layout.has_value()) << layout.error().message();
  auto memory = vorelk_runtime::HostMemory::for_layout(*layout);
  EXPECT_TRUE(memory.has_value());
  std::mt19937_64 rng(seed);
  std::vector<std::span<const std::byte>> views;
  for (const auto& b : g.host_inputs) {
    s.inputs.push_back(random_bytes(rng, *vorelk_runtime::binding_size(b)));
  }
  views.assign(s.inputs.begin(), s.inputs.end());
  EXPECT_TRUE(vorelk_runtime::stage_inputs(*layout, g, views, TEST_COMMAND, *memory));
  s.graph = std::move(g);
  s.layout = std::move(*layout);
  s.memory = std::move(*memory);
  return s;
}

// The output files collected from host memory.
inline std::vector<Bytes> collect(const Staged& s) {
  std::vector<Bytes> files;
  for (const auto& b : s.graph.host_outputs) {
    files.emplace_back(*vorelk_runtime::binding_size(b));
  }
  std::vector<std::span<std::byte>> views(files.begin(), files.end());
  EXPECT_TRUE(vorelk_runtime::collect_outputs(s.layout, s.graph, s.memory, views));
  return files;
}

// Every damage of the report, one line each.
inline std::vector<std::string> damage_lines(const RunReport& report) {
  std::vector<std::string> lines;
  for (const auto& damage : report.damage) {
    lines.push_back(format_damage(damage, report));
  }
  return lines;
}

}  // namespace vorelk_device::test_support
