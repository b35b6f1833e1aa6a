#include "vorelk/runtime/host_layout_builder.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings_end.hpp"
#include "checked.hpp"
#include "executable_layout.hpp"
#include "messages.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {
namespace {

using detail::checked_add;
using detail::narrow;
using detail::narrow_sum;
using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::HostCall;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t STARTUP_MARK = 23;
constexpr std::uint32_t GRAPH_COMMAND = 0;
constexpr std::uint64_t COMMAND_OFFSET = 0;
constexpr std::string_view GRAPH_CALL_NAME = "graph";

// A region slice placed in host memory, with the narrowed values its transfers are made from.
struct PlacedSlice {
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
};

// Lays one direction's bindings out from HOST_DATA_START, each at a base rounded up to
// HOST_BINDING_ALIGNMENT, and its file as the bindings back to back from 0. Appends the host
// slices of every region slice to `slices` and hands each placed region slice to
// `add_transfers`, in binding order and then in the binding's own slice order.
template <class AddTransfers>
[[nodiscard]] std::expected<void, RuntimeError> lay_out_direction(
    std::span<const Binding> bindings, std::span<const std::uint64_t> sizes,
    std::string_view size_overflow, std::vector<HostSlice>& slices, AddTransfers add_transfers) {
  std::uint32_t page_cursor = HOST_DATA_START;
  std::uint64_t file_cursor = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const Binding& binding = bindings[b];
    const std::uint64_t size = sizes[b];
    const std::uint64_t page_base = detail::round_up(page_cursor, HOST_BINDING_ALIGNMENT);
    for (const RegionSlice& region : binding.slices) {
      // The same checks as narrow_sum, checked_add and narrow, in the same order, as plain
      // comparisons: this runs for every region slice, and an error value is made only when
      // one fails.
      if (page_base > U32_MAX || region.file_offset > U32_MAX - page_base) {
        return std::unexpected(RuntimeError(NarrowingFailure{}));
      }
      if (region.file_offset > U64_MAX - file_cursor) {
        return std::unexpected(RuntimeError(std::string(detail::HOST_FILE_OFFSET_OVERFLOW)));
      }
      const auto host_offset = static_cast<std::uint32_t>(page_base + region.file_offset);
      VORELK_CHECK(append_host_slices(slices, host_offset, file_cursor + region.file_offset,
                                      region.size, HOST_PAGE_BYTES));
      if (!std::in_range<std::uint16_t>(region.tile) || region.size > U32_MAX) {
        return std::unexpected(RuntimeError(NarrowingFailure{}));
      }
      VORELK_CHECK(
          add_transfers(PlacedSlice{static_cast<std::uint16_t>(region.tile), region.tile_address,
                                    host_offset, static_cast<std::uint32_t>(region.size)}));
    }
    VORELK_TRY(page_cursor, narrow_sum<std::uint32_t>(page_base, size));
    VORELK_TRY(file_cursor, checked_add(file_cursor, size, size_overflow));
  }
  return {};
}

// The input transfers of a region slice are its planned packets, one transfer each: the
// program of a to-tile transfer moves exactly one packet.
[[nodiscard]] std::expected<void, RuntimeError> add_to_tile_transfers(
    const PlacedSlice& slice, std::vector<HostTransfer>& inputs) {
  const auto add = [&inputs, tile = slice.tile](const vorelk_exchange::HostTransferChunk& chunk) {
    inputs.push_back(HostTransfer{HostDirection::ToTile, tile, chunk.tile_address,
                                  chunk.host_offset, chunk.bytes});
  };
  VORELK_CHECK(vorelk_exchange::plan_host_to_tile_each(slice.tile, slice.tile_address,
                                                       slice.host_offset, slice.bytes, add));
  return {};
}

// The output transfer of a region slice is the whole slice: the program of a to-host transfer
// plans its packets itself. Counting its packets proves, as planning would, that it can be
// planned, without making them.
[[nodiscard]] std::expected<void, RuntimeError> add_to_host_transfer(
    const PlacedSlice& slice, std::vector<HostTransfer>& outputs) {
  VORELK_CHECK(vorelk_exchange::count_tile_to_host_packets(slice.tile, slice.tile_address,
                                                           slice.host_offset, slice.bytes));
  outputs.push_back(HostTransfer{HostDirection::ToHost, slice.tile, slice.tile_address,
                                 slice.host_offset, slice.bytes});
  return {};
}

// What one direction's layout will hold, so that its sequences can be reserved exactly before
// they are filled.
struct DirectionCounts {
  std::size_t slices = 0;
  std::size_t transfers = 0;
};

// Counts with the same placement as lay_out_direction, in constant time per region slice. At the
// first region slice that would make the build fail, or that could not be planned, counting
// stops: the build then fails there, and the counts never exceed what a failing build appends
// before it stops.
DirectionCounts count_direction(std::span<const Binding> bindings,
                                std::span<const std::uint64_t> sizes, bool to_tile) {
  // A to-tile slice plans only when every packet starts inside the host-read window.
  constexpr std::uint64_t MAX_TO_TILE_BYTES =
      vorelk_exchange::EXCHANGE_ADDRESS_END - vorelk_exchange::EXCHANGE_ADDRESS_BASE + 1024;
  constexpr std::uint64_t HOST_END = std::uint64_t{1} << 32;
  DirectionCounts counts;
  std::uint64_t page_cursor = HOST_DATA_START;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const Binding& binding = bindings[b];
    const std::uint64_t size = sizes[b];
    const std::uint64_t page_base = detail::round_up(page_cursor, HOST_BINDING_ALIGNMENT);
    if (page_base + size >= HOST_END) {
      return counts;
    }
    for (const RegionSlice& region : binding.slices) {
      const std::uint64_t host_offset = page_base + region.file_offset;
      if (region.size == 0 || host_offset + region.size >= HOST_END ||
          (to_tile && region.size > MAX_TO_TILE_BYTES)) {
        return counts;
      }
      const std::uint64_t end = host_offset + region.size;
      counts.slices +=
          static_cast<std::size_t>((end - 1) / HOST_PAGE_BYTES - host_offset / HOST_PAGE_BYTES + 1);
      counts.transfers += to_tile
                              ? static_cast<std::size_t>(vorelk_exchange::host_to_tile_packet_count(
                                    static_cast<std::uint32_t>(host_offset),
                                    static_cast<std::uint32_t>(region.size)))
                              : 1;
    }
    page_cursor = page_base + size;
  }
  return counts;
}

// The rule for the call's host phase count, computed here and nowhere else: the number of input
// transfers (the command read included), plus one, plus the number of output transfers. The
// host layout self-check compares `phases` against the same count. Checked in 64 bits; the
// call narrows it to 32 bits.
[[nodiscard]] std::expected<std::uint64_t, RuntimeError> host_phase_count(std::size_t inputs,
                                                                          std::size_t outputs) {
  VORELK_TRY(const auto input_count, narrow<std::uint64_t>(inputs));
  VORELK_TRY(const auto output_count, narrow<std::uint64_t>(outputs));
  VORELK_TRY(const std::uint64_t with_turn,
             checked_add(input_count, std::uint64_t{1}, detail::HOST_PHASE_COUNT_OVERFLOW));
  return checked_add(with_turn, output_count, detail::HOST_PHASE_COUNT_OVERFLOW);
}

}  // namespace

namespace detail {

std::expected<HostLayout, RuntimeError> lay_out_host_memory(const ExecutableGraph& graph) {
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }

  // Data pages: as many as the larger direction needs, at least one; the command page follows
  // them. The data end is rounded to pages in 64 bits, so it cannot wrap to page 0: a data end
  // above 2^32 - 4096 puts the command page at 2^32, which the product below refuses.
  std::vector<std::uint64_t> input_sizes;
  std::vector<std::uint64_t> output_sizes;
  VORELK_TRY(const std::uint32_t input_page_end,
             detail::bindings_end(graph.host_inputs, HOST_DATA_START, &input_sizes));
  VORELK_TRY(const std::uint32_t output_page_end,
             detail::bindings_end(graph.host_outputs, HOST_DATA_START, &output_sizes));
  const std::uint32_t data_end = std::max({input_page_end, output_page_end, HOST_PAGE_BYTES});
  VORELK_TRY(const std::uint32_t data_page_count,
             narrow<std::uint32_t>(detail::round_up(data_end, HOST_PAGE_BYTES) / HOST_PAGE_BYTES));
  const std::uint32_t command_page = data_page_count;
  VORELK_TRY(
      const std::uint32_t command_host_offset,
      detail::checked_mul(command_page, HOST_PAGE_BYTES, detail::COMMAND_PAGE_OFFSET_OVERFLOW));

  HostLayout layout;
  std::vector<HostSlice> input_slices;
  std::vector<HostSlice> output_slices;
  const DirectionCounts input_counts =
      count_direction(graph.host_inputs, input_sizes, /*to_tile=*/true);
  const DirectionCounts output_counts =
      count_direction(graph.host_outputs, output_sizes, /*to_tile=*/false);
  const std::size_t command_reads = graph.host_inputs.empty() ? 0 : 1;
  layout.inputs.reserve(command_reads + input_counts.transfers);
  layout.outputs.reserve(output_counts.transfers);
  input_slices.reserve(input_counts.slices);
  output_slices.reserve(output_counts.slices);

  if (!graph.host_inputs.empty()) {
    VORELK_TRY(const HostTransfer command_read, command_read_transfer(command_host_offset));
    layout.inputs.push_back(command_read);
  }
  VORELK_CHECK(lay_out_direction(
      graph.host_inputs, input_sizes, detail::HOST_INPUT_SIZE_OVERFLOW, input_slices,
      [&layout](const PlacedSlice& slice) { return add_to_tile_transfers(slice, layout.inputs); }));
  VORELK_CHECK(lay_out_direction(
      graph.host_outputs, output_sizes, detail::HOST_OUTPUT_SIZE_OVERFLOW, output_slices,
      [&layout](const PlacedSlice& slice) { return add_to_host_transfer(slice, layout.outputs); }));

  VORELK_TRY(const std::uint64_t host_phases,
             host_phase_count(layout.inputs.size(), layout.outputs.size()));

  auto& protocol = layout.protocol;
  protocol.startup_mark = STARTUP_MARK;
  protocol.command_page = command_page;
  protocol.command_offset = COMMAND_OFFSET;
  // Pages 0 to D - 1 hold data, page D the command word; the command page is attached first.
  protocol.pages.reserve(std::size_t{data_page_count} + 1);
  protocol.attach_order.reserve(std::size_t{data_page_count} + 1);
  protocol.attach_order.push_back(command_page);
  for (std::uint32_t index = 0; index < data_page_count; ++index) {
    protocol.pages.push_back({index, HOST_PAGE_BYTES});
    protocol.attach_order.push_back(index);
  }
  protocol.pages.push_back({command_page, HOST_PAGE_BYTES});

  VORELK_TRY(const std::uint32_t phases, narrow<std::uint32_t>(host_phases));
  protocol.calls.push_back(HostCall{std::string(GRAPH_CALL_NAME), GRAPH_COMMAND, phases,
                                    std::move(input_slices), std::move(output_slices)});
  return layout;
}

}  // namespace detail

// A layout whose transfers cannot all be performed is refused with the first transfer's error,
// after every other step has succeeded.
std::expected<HostLayout, RuntimeError> build_host_layout(const ExecutableGraph& graph) {
  VORELK_TRY(HostLayout layout, detail::lay_out_host_memory(graph));
  VORELK_CHECK(detail::check_transfers_assemble(layout));
  return layout;
}

}  // namespace vorelk_runtime
