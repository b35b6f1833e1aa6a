#include "layout/plain_layout.hpp"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "checked.hpp"
#include "layout/assembly_check.hpp"
#include "layout/layout_direction.hpp"
#include "layout/protocol_record.hpp"
#include "messages.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"
#include "vorelk/runtime/host_transfers.hpp"

namespace vorelk_runtime::detail {
namespace {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

// Plans a placed region slice and appends its transfers: an input becomes one to-tile transfer
// per planned packet, since a to-tile program moves exactly one packet; an output becomes one
// to-host transfer, whose program plans its packets itself, so its plan only proves that it
// can be planned.
std::expected<void, RuntimeError> append_planned_transfers(
    LayoutDirection direction, std::uint16_t tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::vector<HostTransfer>& transfers) {
  if (direction == LayoutDirection::Inputs) {
    VORELK_TRY(const auto chunks,
               vorelk_exchange::plan_host_to_tile(tile, tile_address, host_offset, bytes));
    for (const vorelk_exchange::HostTransferChunk& chunk : chunks) {
      transfers.push_back(HostTransfer{HostDirection::ToTile, tile, chunk.tile_address,
                                       chunk.host_offset, chunk.bytes});
    }
    return {};
  }
  VORELK_CHECK(vorelk_exchange::plan_tile_to_host(tile, tile_address, host_offset, bytes));
  transfers.push_back(HostTransfer{HostDirection::ToHost, tile, tile_address, host_offset, bytes});
  return {};
}

// Lays a direction's bindings out from HOST_DATA_START, each at its base rounded up to
// HOST_BINDING_ALIGNMENT, its region slices at base + file_offset, and its file as the bindings
// back to back from 0; appends the host slices and the transfers of every region slice, in
// binding order and then in the binding's own slice order.
std::expected<void, RuntimeError> lay_out_direction(LayoutDirection direction,
                                                    std::span<const Binding> bindings,
                                                    std::vector<HostSlice>& slices,
                                                    std::vector<HostTransfer>& transfers) {
  const std::string_view size_overflow =
      direction == LayoutDirection::Inputs ? HOST_INPUT_SIZE_OVERFLOW : HOST_OUTPUT_SIZE_OVERFLOW;
  std::uint32_t page_cursor = HOST_DATA_START;
  std::uint64_t file_cursor = 0;
  for (const Binding& binding : bindings) {
    VORELK_TRY(const std::uint64_t size, binding_size(binding));
    const std::uint64_t page_base = align_up(page_cursor, HOST_BINDING_ALIGNMENT);
    for (const RegionSlice& region : binding.slices) {
      VORELK_TRY(const auto host_offset, narrow<std::uint32_t>(page_base + region.file_offset));
      VORELK_TRY(const std::uint64_t file_offset,
                 checked_add(file_cursor, region.file_offset, HOST_FILE_OFFSET_OVERFLOW));
      VORELK_CHECK(
          append_host_slices(slices, host_offset, file_offset, region.size, HOST_PAGE_BYTES));
      VORELK_TRY(const auto tile, narrow<std::uint16_t>(region.tile));
      VORELK_TRY(const auto bytes, narrow<std::uint32_t>(region.size));
      VORELK_CHECK(append_planned_transfers(direction, tile, region.tile_address, host_offset,
                                            bytes, transfers));
    }
    VORELK_TRY(page_cursor, narrow_sum<std::uint32_t>(page_base, size));
    VORELK_TRY(file_cursor, checked_add(file_cursor, size, size_overflow));
  }
  return {};
}

}  // namespace

std::expected<HostLayout, RuntimeError> plain_host_memory_layout(const ExecutableGraph& graph) {
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }
  VORELK_TRY(const std::uint32_t input_end, host_bindings_end(graph.host_inputs, HOST_DATA_START));
  VORELK_TRY(const std::uint32_t output_end,
             host_bindings_end(graph.host_outputs, HOST_DATA_START));
  VORELK_TRY(const DataPages pages, data_pages(input_end, output_end));

  HostLayout layout;
  std::vector<HostSlice> input_slices;
  std::vector<HostSlice> output_slices;
  // The command read is the first input transfer; with no host inputs there is none, although
  // the command page still exists.
  if (!graph.host_inputs.empty()) {
    VORELK_TRY(const HostTransfer command_read, command_read_transfer(pages.command_host_offset));
    layout.inputs.push_back(command_read);
  }
  VORELK_CHECK(
      lay_out_direction(LayoutDirection::Inputs, graph.host_inputs, input_slices, layout.inputs));
  VORELK_CHECK(lay_out_direction(LayoutDirection::Outputs, graph.host_outputs, output_slices,
                                 layout.outputs));
  VORELK_TRY(const std::uint32_t phases,
             host_phase_count(layout.inputs.size(), layout.outputs.size()));
  layout.protocol = host_exchange(pages, phases, std::move(input_slices), std::move(output_slices));
  return layout;
}

std::expected<void, RuntimeError> plain_check_transfers_assemble(const HostLayout& layout) {
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      VORELK_CHECK(assemble_host_program(transfer, HostProgramRole::Complete, HOST_PACKET_ADDRESS,
                                         HOST_COMMAND_ADDRESS, HOST_ZERO_READ_ADDRESS));
      VORELK_CHECK(check_within_send_reach(transfer));
    }
  }
  return {};
}

std::expected<HostLayout, RuntimeError> plain_host_layout(const ExecutableGraph& graph) {
  VORELK_TRY(HostLayout layout, plain_host_memory_layout(graph));
  VORELK_CHECK(plain_check_transfers_assemble(layout));
  return layout;
}

}  // namespace vorelk_runtime::detail
