#include "vorelk/runtime/host_layout_builder.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checked.hpp"
#include "common_runs.hpp"
#include "direction_counts.hpp"
#include "executable_layout.hpp"
#include "host_slice_cut.hpp"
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
using vorelk_package::HostPage;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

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

// Appends the transfers of a placed region slice, or gives the error that planning it gives. An
// input slice becomes its planned packets, one transfer each: the program of a to-tile transfer
// moves exactly one packet. An output slice becomes one transfer: the program of a to-host
// transfer plans its packets itself.
template <bool TO_TILE>
[[nodiscard, gnu::always_inline]] inline std::expected<void, vorelk_exchange::ExchangeError>
append_transfers(const PlacedSlice& slice, std::vector<HostTransfer>& transfers) {
  namespace ex = vorelk_exchange;
  if constexpr (TO_TILE) {
    const auto shape =
        ex::host_to_tile_shape(slice.tile, slice.tile_address, slice.host_offset, slice.bytes);
    if (!shape) {
      return std::unexpected(shape.error());
    }
    ex::cut_planned_transfer<ex::HOST_TO_TILE_LONG_MAX_BYTES>(
        slice.tile_address, slice.host_offset, slice.bytes,
        [&transfers, tile = slice.tile](std::uint32_t tile_address, std::uint32_t host_offset,
                                        std::uint32_t bytes) {
          transfers.push_back(
              HostTransfer{HostDirection::ToTile, tile, tile_address, host_offset, bytes});
        });
  } else {
    const auto shape =
        ex::tile_to_host_shape(slice.tile, slice.tile_address, slice.host_offset, slice.bytes);
    if (!shape) {
      return std::unexpected(shape.error());
    }
    transfers.push_back(HostTransfer{HostDirection::ToHost, slice.tile, slice.tile_address,
                                     slice.host_offset, slice.bytes});
  }
  return {};
}

// The host slices of a region slice that lies in one page: by far the most common kind, worth
// placing without the walk over pages.
[[gnu::always_inline]] inline bool append_single_page_slice(std::vector<HostSlice>& slices,
                                                            std::uint32_t host_offset,
                                                            std::uint64_t file_offset,
                                                            std::uint64_t size) {
  const std::uint32_t page_offset = host_offset % HOST_PAGE_BYTES;
  if (size == 0 || size > HOST_PAGE_BYTES - page_offset) {
    return false;
  }
  slices.push_back(HostSlice{host_offset / HOST_PAGE_BYTES, page_offset, file_offset, size});
  return true;
}

// Lays out the region slices of a binding whose file offsets may pass 64 bits, checking each
// step in the order the layout takes them.
template <bool TO_TILE>
[[nodiscard, gnu::noinline]] std::expected<void, RuntimeError> lay_out_checked_slices(
    const Binding& binding, std::uint64_t page_base, std::uint64_t file_cursor,
    std::vector<HostSlice>& slices, std::vector<HostTransfer>& transfers) {
  for (const RegionSlice& region : binding.slices) {
    const auto host_offset = static_cast<std::uint32_t>(page_base + region.file_offset);
    VORELK_TRY(const std::uint64_t file_offset,
               checked_add(file_cursor, region.file_offset, detail::HOST_FILE_OFFSET_OVERFLOW));
    VORELK_CHECK(
        append_host_slices(slices, host_offset, file_offset, region.size, HOST_PAGE_BYTES));
    VORELK_TRY(const auto tile, narrow<std::uint16_t>(region.tile));
    VORELK_CHECK(append_transfers<TO_TILE>(PlacedSlice{tile, region.tile_address, host_offset,
                                                       static_cast<std::uint32_t>(region.size)},
                                           transfers));
  }
  return {};
}

// Lays one direction's bindings out from HOST_DATA_START, each at a base rounded up to
// HOST_BINDING_ALIGNMENT, and its file as the bindings back to back from 0. Appends the host
// slices and the transfers of every region slice, in binding order and then in the binding's
// own slice order.
template <bool TO_TILE>
[[nodiscard]] std::expected<void, RuntimeError> lay_out_direction(
    std::span<const Binding> bindings, const detail::SizedDirection& sized,
    std::string_view size_overflow, std::vector<HostSlice>& slices,
    std::vector<HostTransfer>& transfers) {
  std::uint32_t page_cursor = HOST_DATA_START;
  std::uint64_t file_cursor = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const Binding& binding = bindings[b];
    const std::uint64_t size = sized.sizes[b];
    const std::uint64_t page_base = detail::round_up(page_cursor, HOST_BINDING_ALIGNMENT);
    // Sizing has checked that the binding, and so every region slice in it, ends within 32
    // bits on the host side. When its file end stays within 64 bits too, no offset of its
    // region slices can pass its width.
    if (size <= U64_MAX - file_cursor) [[likely]] {
      std::span<const RegionSlice> regions = binding.slices;
      while (!regions.empty()) {
        const auto lay_out_run = !TO_TILE ? detail::lay_out_long_outputs
                                 : sized.short_inputs_in_window[b]
                                     ? detail::lay_out_short_inputs<true>
                                     : detail::lay_out_short_inputs<false>;
        regions = regions.subspan(lay_out_run(regions, page_base, file_cursor, slices, transfers));
        if (regions.empty()) {
          break;
        }
        // The region slice that ended the run, laid out the general way.
        const RegionSlice& region = regions.front();
        regions = regions.subspan(1);
        if (!std::in_range<std::uint16_t>(region.tile)) [[unlikely]] {
          return std::unexpected(RuntimeError(NarrowingFailure{}));
        }
        const PlacedSlice slice{static_cast<std::uint16_t>(region.tile), region.tile_address,
                                static_cast<std::uint32_t>(page_base + region.file_offset),
                                static_cast<std::uint32_t>(region.size)};
        if (!append_single_page_slice(slices, slice.host_offset, file_cursor + region.file_offset,
                                      region.size)) [[unlikely]] {
          detail::append_unchecked_host_slices(slices, slice.host_offset,
                                               file_cursor + region.file_offset, region.size,
                                               HOST_PAGE_BYTES);
        }
        VORELK_CHECK(append_transfers<TO_TILE>(slice, transfers));
      }
    } else {
      VORELK_CHECK(
          lay_out_checked_slices<TO_TILE>(binding, page_base, file_cursor, slices, transfers));
    }
    VORELK_TRY(page_cursor, narrow_sum<std::uint32_t>(page_base, size));
    VORELK_TRY(file_cursor, checked_add(file_cursor, size, size_overflow));
  }
  return {};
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
  VORELK_TRY(const SizedDirection inputs, size_and_count<true>(graph.host_inputs));
  VORELK_TRY(const SizedDirection outputs, size_and_count<false>(graph.host_outputs));
  const std::uint32_t data_end = std::max({inputs.end, outputs.end, HOST_PAGE_BYTES});
  VORELK_TRY(const std::uint32_t data_page_count,
             narrow<std::uint32_t>(detail::round_up(data_end, HOST_PAGE_BYTES) / HOST_PAGE_BYTES));
  const std::uint32_t command_page = data_page_count;
  VORELK_TRY(
      const std::uint32_t command_host_offset,
      detail::checked_mul(command_page, HOST_PAGE_BYTES, detail::COMMAND_PAGE_OFFSET_OVERFLOW));

  HostLayout layout;
  std::vector<HostSlice> input_slices;
  std::vector<HostSlice> output_slices;
  const DirectionCounts& input_counts = inputs.counts;
  const DirectionCounts& output_counts = outputs.counts;
  const std::size_t command_reads = graph.host_inputs.empty() ? 0 : 1;
  layout.inputs.reserve(command_reads + input_counts.transfers);
  layout.outputs.reserve(output_counts.transfers);
  input_slices.reserve(input_counts.slices);
  output_slices.reserve(output_counts.slices);

  if (!graph.host_inputs.empty()) {
    VORELK_TRY(const HostTransfer command_read, command_read_transfer(command_host_offset));
    layout.inputs.push_back(command_read);
  }
  VORELK_CHECK(lay_out_direction<true>(graph.host_inputs, inputs, detail::HOST_INPUT_SIZE_OVERFLOW,
                                       input_slices, layout.inputs));
  VORELK_CHECK(lay_out_direction<false>(graph.host_outputs, outputs,
                                        detail::HOST_OUTPUT_SIZE_OVERFLOW, output_slices,
                                        layout.outputs));

  VORELK_TRY(const std::uint64_t host_phases,
             host_phase_count(layout.inputs.size(), layout.outputs.size()));

  auto& protocol = layout.protocol;
  protocol.startup_mark = STARTUP_MARK;
  protocol.command_page = command_page;
  protocol.command_offset = COMMAND_OFFSET;
  // Pages 0 to D - 1 hold data, page D the command word; the command page is attached first.
  // Each sequence is written in a loop of its own that checks for room itself, so that the
  // loop makes no call and keeps the sequence's end in a register.
  protocol.pages.reserve(std::size_t{data_page_count} + 1);
  for (std::uint32_t index = 0; index <= command_page; ++index) {
    if (protocol.pages.size() == protocol.pages.capacity()) [[unlikely]] {
      break;
    }
    protocol.pages.push_back(HostPage{index, HOST_PAGE_BYTES});
  }
  protocol.attach_order.reserve(std::size_t{data_page_count} + 1);
  protocol.attach_order.push_back(command_page);
  for (std::uint32_t index = 0; index < command_page; ++index) {
    if (protocol.attach_order.size() == protocol.attach_order.capacity()) [[unlikely]] {
      break;
    }
    protocol.attach_order.push_back(index);
  }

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
