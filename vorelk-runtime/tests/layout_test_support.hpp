/*
 * Supplies the runtime's layout tests with short constructors for graphs and for the layouts they
 * expect, and makes gtest print records field by field when a comparison fails. A test typically
 * nests region in binding in graph, hands the result to the builder, and compares what comes back
 * with transfers and a layout assembled here by hand. The builders check nothing, so they serve
 * faulty graphs as well as valid ones. Each PrintTo sits in the namespace of the type it prints,
 * because gtest finds it by argument-dependent lookup.
 */
#pragma once

// Builders of bindings, graphs and expected layouts for the runtime's tests, and printers that
// make failed comparisons of records readable.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "vorelk/runtime/records.hpp"

namespace vorelk_package {

inline void PrintTo(const HostSlice& slice, std::ostream* out) {
  *out << "{page " << slice.page << ", page_offset " << slice.page_offset << ", file_offset "
       << slice.file_offset << ", size " << slice.size << "}";
}

inline void PrintTo(const HostPage& page, std::ostream* out) {
  *out << "{index " << page.index << ", size " << page.size << "}";
}

}  // namespace vorelk_package

namespace vorelk_runtime {

inline void PrintTo(const HostTransfer& transfer, std::ostream* out) {
  // Indexed by the enumerator's numeric value, so the names must keep the enumerators' order and a
  // new direction needs its name here. The address is printed in hex, and std::dec must follow it
  // because the base stays set on the stream.
  static constexpr const char* DIRECTIONS[] = {"CommandRead", "ToTile", "ToHost"};
  *out << "{" << DIRECTIONS[static_cast<int>(transfer.direction)] << ", tile "
       << transfer.physical_tile << ", tile_address 0x" << std::hex << transfer.tile_address
       << std::dec << ", host_offset " << transfer.host_offset << ", bytes " << transfer.bytes
       << "}";
}

inline void PrintTo(HostProgramRole role, std::ostream* out) {
  static constexpr const char* ROLES[] = {"Complete", "Coordinator", "Source"};
  *out << ROLES[static_cast<int>(role)];
}

namespace test_support {

// The roles that have a program for transfers of `direction`: a command read has only the
// complete program.
inline std::vector<HostProgramRole> roles_of(HostDirection direction) {
  if (direction == HostDirection::CommandRead) {
    return {HostProgramRole::Complete};
  }
  return {HostProgramRole::Complete, HostProgramRole::Coordinator, HostProgramRole::Source};
}

// Three of the four arguments are plain offsets or sizes that convert silently, so their order
// matters: region(2, 0x50000, 4096, 256) is 256 bytes at file offset 4096, for address 0x50000 of
// tile 2.
inline vorelk_package::RegionSlice region(std::uint32_t tile, std::uint32_t tile_address,
                                          std::uint64_t file_offset, std::uint64_t size) {
  return {.tile = tile, .tile_address = tile_address, .file_offset = file_offset, .size = size};
}

// Every binding gets the same name, so tests tell bindings apart by position. An empty list is
// allowed and gives a binding without slices.
inline vorelk_package::Binding binding(std::vector<vorelk_package::RegionSlice> slices) {
  return {.name = "tensor", .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

inline ExecutableGraph graph(std::vector<vorelk_package::Binding> host_inputs,
                             std::vector<vorelk_package::Binding> host_outputs) {
  ExecutableGraph result;
  result.schedule.tile_count = 1472;
  result.host_inputs = std::move(host_inputs);
  result.host_outputs = std::move(host_outputs);
  return result;
}

// The address is a literal, so an expected transfer does not follow a change of the runtime's own
// constant.
inline HostTransfer command_read(std::uint32_t host_offset) {
  return {HostDirection::CommandRead, 0, 0x50000, host_offset, 4};
}

inline HostTransfer to_tile(std::uint16_t tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes) {
  return {HostDirection::ToTile, tile, tile_address, host_offset, bytes};
}

inline HostTransfer to_host(std::uint16_t tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes) {
  return {HostDirection::ToHost, tile, tile_address, host_offset, bytes};
}

// A layout with `data_pages` data pages and the command page behind them, attached first, and
// the single call "graph" with the given phases and host slices.
inline HostLayout layout_with(std::vector<HostTransfer> inputs, std::vector<HostTransfer> outputs,
                              std::uint32_t data_pages, std::uint32_t phases,
                              std::vector<vorelk_package::HostSlice> input_slices,
                              std::vector<vorelk_package::HostSlice> output_slices) {
  HostLayout layout{std::move(inputs), std::move(outputs), {}};
  auto& protocol = layout.protocol;
  protocol.startup_mark = 23;
  protocol.command_page = data_pages;
  protocol.command_offset = 0;
  protocol.attach_order.push_back(data_pages);
  // The bound is inclusive to add the command page after the data pages. With data_pages 2, pages
  // are 0, 1, 2 and the attach order is 2, 0, 1.
  for (std::uint32_t index = 0; index <= data_pages; ++index) {
    protocol.pages.push_back({index, 4096});
    if (index < data_pages) {
      protocol.attach_order.push_back(index);
    }
  }
  protocol.calls.push_back({"graph", 0, phases, std::move(input_slices), std::move(output_slices)});
  return layout;
}

// Every sequence of `layout` was reserved for exactly the records it holds.
inline void expect_exact_capacities(const HostLayout& layout) {
  // Takes the layout by reference because a copied vector usually allocates just its size, which
  // would hide spare capacity left by growth in the original.
  const auto& protocol = layout.protocol;
  EXPECT_EQ(layout.inputs.capacity(), layout.inputs.size());
  EXPECT_EQ(layout.outputs.capacity(), layout.outputs.size());
  EXPECT_EQ(protocol.pages.capacity(), protocol.pages.size());
  EXPECT_EQ(protocol.attach_order.capacity(), protocol.attach_order.size());
  for (const auto& call : protocol.calls) {
    EXPECT_EQ(call.inputs.capacity(), call.inputs.size());
    EXPECT_EQ(call.outputs.capacity(), call.outputs.size());
  }
}

}  // namespace test_support
}  // namespace vorelk_runtime
