#pragma once

// Graphs and layouts for the host map tests: the small example of the README picture, built
// by the layout builder, and very large layouts made record by record, which the builder could
// not accept or would take too long to make.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorelk/runtime.hpp"

namespace host_map_test {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;
using vorelk_runtime::ExecutableGraph;
using vorelk_runtime::HostLayout;

inline constexpr std::uint64_t PAGE = 4096;

// A graph and a layout of it.
struct MapCase {
  ExecutableGraph graph;
  HostLayout layout;
};

inline RegionSlice region(std::uint32_t tile, std::uint32_t tile_address, std::uint64_t file_offset,
                          std::uint64_t size) {
  return {.tile = tile, .tile_address = tile_address, .file_offset = file_offset, .size = size};
}

inline Binding named(std::string name, std::vector<RegionSlice> slices) {
  return {.name = std::move(name), .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

// Three inputs and two outputs over eight pages and eleven tiles. The inputs' embeddings fill
// pages 1 to 6 and the outputs' hidden_state pages 1 to 4, so pages 1 to 4 fold into a band.
inline ExecutableGraph example_graph() {
  ExecutableGraph graph;
  graph.host_inputs = {
      named("token_ids", {region(3, 0x50200, 0, 1504), region(4, 0x50200, 1504, 1496)}),
      named("attention_mask", {region(5, 0x50200, 0, 1000)}),
      named("embeddings", {region(6, 0x50400, 0, 6144), region(7, 0x50400, 6144, 6144),
                           region(8, 0x50400, 12288, 6144), region(9, 0x50400, 18432, 6144)}),
  };
  graph.host_outputs = {
      named("logits", {region(10, 0x40000, 0, 4000)}),
      named("hidden_state", {region(11, 0x60000, 0, 8960), region(12, 0x60000, 8960, 8928)}),
  };
  return graph;
}

// Host slices of a stretch of `size` bytes at `host_offset`, at `file_offset` of the file.
inline void cut_into_pages(std::vector<HostSlice>& slices, std::uint64_t host_offset,
                           std::uint64_t file_offset, std::uint64_t size) {
  while (size > 0) {
    const std::uint64_t page_offset = host_offset % PAGE;
    const std::uint64_t piece = std::min(size, PAGE - page_offset);
    slices.push_back(
        {static_cast<std::uint32_t>(host_offset / PAGE), page_offset, file_offset, piece});
    host_offset += piece;
    file_offset += piece;
    size -= piece;
  }
}

// The protocol of a layout with `data_pages` data pages and the command page behind them.
inline vorelk_package::HostExchange protocol_of(std::uint32_t data_pages,
                                                std::vector<HostSlice> inputs,
                                                std::vector<HostSlice> outputs) {
  vorelk_package::HostExchange protocol;
  protocol.startup_mark = 23;
  protocol.command_page = data_pages;
  protocol.pages.reserve(std::size_t{data_pages} + 1);
  protocol.attach_order.push_back(data_pages);
  for (std::uint32_t page = 0; page <= data_pages; ++page) {
    protocol.pages.push_back({page, PAGE});
    if (page < data_pages) {
      protocol.attach_order.push_back(page);
    }
  }
  protocol.calls.push_back({"graph", 0, 2, std::move(inputs), std::move(outputs)});
  return protocol;
}

// One output binding "activations" from host offset 64 to the end of the last data page, in a
// single region slice: with 1048575 data pages it takes 4 GiB less 4160 bytes.
inline MapCase huge_output_case(std::uint32_t data_pages) {
  const std::uint64_t size = std::uint64_t{data_pages} * PAGE - 64;
  MapCase result;
  result.graph.host_outputs = {named("activations", {region(1, 0, 0, size)})};
  std::vector<HostSlice> outputs;
  outputs.reserve(data_pages);
  cut_into_pages(outputs, 64, 0, size);
  result.layout.outputs = {
      {vorelk_runtime::HostDirection::ToHost, 1, 0, 64, static_cast<std::uint32_t>(size)}};
  result.layout.protocol = protocol_of(data_pages, {}, std::move(outputs));
  return result;
}

// Output bindings of `binding_bytes` each (a multiple of 64) back to back over `data_pages`
// data pages: binding boundaries fall inside pages, so hardly a page is filled by one binding
// nor laid out like its neighbour.
inline MapCase many_bindings_case(std::uint32_t data_pages, std::uint64_t binding_bytes) {
  MapCase result;
  const std::uint64_t end = std::uint64_t{data_pages} * PAGE;
  std::vector<HostSlice> outputs;
  std::uint64_t host = 64;
  std::uint64_t file = 0;
  for (std::size_t index = 0; host < end; ++index) {
    const std::uint64_t size = std::min(binding_bytes, end - host);
    result.graph.host_outputs.push_back(
        named("out_" + std::to_string(index), {region(1, 0, 0, size)}));
    cut_into_pages(outputs, host, file, size);
    host += size;
    file += size;
  }
  result.layout.protocol = protocol_of(data_pages, {}, std::move(outputs));
  return result;
}

// One input binding "strided" with a `piece`-byte region slice every `stride` bytes of host
// memory from offset 64, over `data_pages` data pages.
inline MapCase strided_input_case(std::uint32_t data_pages, std::uint64_t stride,
                                  std::uint64_t piece) {
  MapCase result;
  Binding binding = named("strided", {});
  std::vector<HostSlice> inputs;
  const std::uint64_t end = std::uint64_t{data_pages} * PAGE;
  for (std::uint64_t file = 0; 64 + file + piece <= end; file += stride) {
    binding.slices.push_back(region(2, 0x50000, file, piece));
    cut_into_pages(inputs, 64 + file, file, piece);
  }
  result.graph.host_inputs = {std::move(binding)};
  result.layout.protocol = protocol_of(data_pages, std::move(inputs), {});
  return result;
}

}  // namespace host_map_test
