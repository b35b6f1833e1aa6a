#include "layout/plain_layout.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "checked.hpp"
#include "layout/assembly_check.hpp"
#include "layout/binding_walk.hpp"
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

// A refusal at region slice `slice` of binding `binding`, laid out at `base`.
LayoutRefusal slice_refusal(RuntimeError error, LayoutRule rule, LayoutDirection direction,
                            std::size_t binding, std::size_t slice, std::size_t transfers,
                            std::uint64_t base, const RegionSlice& region) {
  LayoutRefusal refusal{std::move(error), rule, direction, binding, slice, transfers};
  refusal.base = base;
  refusal.host_offset = base + region.file_offset;
  return refusal;
}

// Lays a direction's bindings out from HOST_DATA_START, each at its base rounded up to
// HOST_BINDING_ALIGNMENT, its region slices at base + file_offset, and its file as the bindings
// back to back from 0; appends the host slices and the transfers of every region slice, in
// binding order and then in the binding's own slice order. The direction has been sized, so
// only a tile past 16 bits and the planner can refuse a region slice here; the other steps keep
// their checks, and their refusals name the region slice they arise at.
std::expected<void, LayoutRefusal> lay_out_direction(LayoutDirection direction,
                                                     std::span<const Binding> bindings,
                                                     std::vector<HostSlice>& slices,
                                                     std::vector<HostTransfer>& transfers) {
  using enum LayoutRule;
  const std::string_view size_overflow =
      direction == LayoutDirection::Inputs ? HOST_INPUT_SIZE_OVERFLOW : HOST_OUTPUT_SIZE_OVERFLOW;
  std::uint32_t page_cursor = HOST_DATA_START;
  std::uint64_t file_cursor = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const Binding& binding = bindings[b];
    const std::uint64_t page_base = align_up(page_cursor, HOST_BINDING_ALIGNMENT);
    const auto size = binding_size(binding);
    if (!size) {
      return std::unexpected(LayoutRefusal{size.error(), RegionEndPast64Bits, direction, b});
    }
    for (std::size_t s = 0; s < binding.slices.size(); ++s) {
      const RegionSlice& region = binding.slices[s];
      const auto refused = [&](RuntimeError error, LayoutRule rule) {
        return std::unexpected(slice_refusal(std::move(error), rule, direction, b, s,
                                             transfers.size(), page_base, region));
      };
      const auto host_offset = narrow<std::uint32_t>(page_base + region.file_offset);
      if (!host_offset) {
        return refused(host_offset.error(), Placing);
      }
      const auto file_offset =
          checked_add(file_cursor, region.file_offset, HOST_FILE_OFFSET_OVERFLOW);
      if (!file_offset) {
        return refused(file_offset.error(), Placing);
      }
      if (auto appended =
              append_host_slices(slices, *host_offset, *file_offset, region.size, HOST_PAGE_BYTES);
          !appended) {
        return refused(appended.error(), Placing);
      }
      const auto tile = narrow<std::uint16_t>(region.tile);
      if (!tile) {
        return refused(tile.error(), Placing);
      }
      const auto bytes = narrow<std::uint32_t>(region.size);
      if (!bytes) {
        return refused(bytes.error(), Placing);
      }
      if (auto planned = append_planned_transfers(direction, *tile, region.tile_address,
                                                  *host_offset, *bytes, transfers);
          !planned) {
        return refused(planned.error(), Planning);
      }
    }
    const auto page_end = narrow_sum<std::uint32_t>(page_base, *size);
    if (!page_end) {
      return std::unexpected(LayoutRefusal{page_end.error(), BindingEndPast32Bits, direction, b});
    }
    page_cursor = *page_end;
    const auto file_end = checked_add(file_cursor, *size, size_overflow);
    if (!file_end) {
      // The first region slice whose end takes the direction's file past 64 bits.
      std::size_t s = 0;
      for (std::uint64_t end = 0; s + 1 < binding.slices.size(); ++s) {
        end = std::max(end, binding.slices[s].file_offset + binding.slices[s].size);
        if (end > std::numeric_limits<std::uint64_t>::max() - file_cursor) {
          break;
        }
      }
      return std::unexpected(slice_refusal(file_end.error(), Placing, direction, b, s,
                                           transfers.size(), page_base, binding.slices[s]));
    }
    file_cursor = *file_end;
  }
  return {};
}

// The host ends of a direction's bindings, each sized from the end of the one before as
// host_bindings_end sizes them, with its errors; or the refusal at the first binding that does
// not size.
std::expected<std::vector<std::uint32_t>, LayoutRefusal> size_direction(
    LayoutDirection direction, std::span<const Binding> bindings) {
  std::vector<std::uint32_t> ends;
  ends.reserve(bindings.size());
  std::uint32_t cursor = HOST_DATA_START;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const std::span<const RegionSlice> regions = bindings[b].slices;
    const std::uint64_t base = round_up(cursor, HOST_BINDING_ALIGNMENT);
    const auto size = binding_size(bindings[b]);
    if (!size) {
      const auto past = std::find_if(regions.begin(), regions.end(), region_end_overflows);
      return std::unexpected(LayoutRefusal{size.error(), LayoutRule::RegionEndPast64Bits, direction,
                                           b, static_cast<std::size_t>(past - regions.begin())});
    }
    const auto end = narrow_sum<std::uint32_t>(base, *size);
    if (!end) {
      // The first region slice whose end is the binding's size.
      const auto farthest = std::find_if(
          regions.begin(), regions.end(),
          [&size](const RegionSlice& region) { return region.file_offset + region.size == *size; });
      LayoutRefusal refusal{end.error(), LayoutRule::BindingEndPast32Bits, direction, b};
      if (farthest != regions.end()) {
        refusal.slice = static_cast<std::size_t>(farthest - regions.begin());
      }
      refusal.base = base;
      refusal.size = *size;
      return std::unexpected(std::move(refusal));
    }
    cursor = *end;
    ends.push_back(cursor);
  }
  return ends;
}

// The refusal of a command page past 32 bits, at the binding that ends the data: the one of the
// farthest end, the first of equals, and of an input and an output ending equally far, the
// input.
LayoutRefusal command_page_refusal(RuntimeError error, std::span<const std::uint32_t> input_ends,
                                   std::span<const std::uint32_t> output_ends) {
  const auto last = [](std::span<const std::uint32_t> ends) {
    const auto at = std::max_element(ends.begin(), ends.end());
    return at == ends.end() ? std::pair<std::uint32_t, std::size_t>{0, 0}
                            : std::pair{*at, static_cast<std::size_t>(at - ends.begin())};
  };
  const auto [input_end, input_index] = last(input_ends);
  const auto [output_end, output_index] = last(output_ends);
  const bool input = input_end >= output_end;
  LayoutRefusal refusal{std::move(error), LayoutRule::CommandPagePast32Bits,
                        input ? LayoutDirection::Inputs : LayoutDirection::Outputs,
                        input ? input_index : output_index};
  refusal.end = std::max(input_end, output_end);
  return refusal;
}

}  // namespace

std::expected<HostLayout, LayoutRefusal> located_plain_host_memory_layout(
    const ExecutableGraph& graph) {
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }
  auto input_ends = size_direction(LayoutDirection::Inputs, graph.host_inputs);
  if (!input_ends) {
    return std::unexpected(std::move(input_ends).error());
  }
  auto output_ends = size_direction(LayoutDirection::Outputs, graph.host_outputs);
  if (!output_ends) {
    return std::unexpected(std::move(output_ends).error());
  }
  const auto end_of = [](const std::vector<std::uint32_t>& ends) {
    return ends.empty() ? HOST_DATA_START : ends.back();
  };
  const auto pages = data_pages(end_of(*input_ends), end_of(*output_ends));
  if (!pages) {
    return std::unexpected(command_page_refusal(pages.error(), *input_ends, *output_ends));
  }

  HostLayout layout;
  std::vector<HostSlice> input_slices;
  std::vector<HostSlice> output_slices;
  // The command read is the first input transfer; with no host inputs there is none, although
  // the command page still exists.
  if (!graph.host_inputs.empty()) {
    const auto command_read = command_read_transfer(pages->command_host_offset);
    if (!command_read) {
      return std::unexpected(LayoutRefusal{command_read.error(), LayoutRule::CommandRead});
    }
    layout.inputs.push_back(*command_read);
  }
  if (auto laid = lay_out_direction(LayoutDirection::Inputs, graph.host_inputs, input_slices,
                                    layout.inputs);
      !laid) {
    return std::unexpected(std::move(laid).error());
  }
  if (auto laid = lay_out_direction(LayoutDirection::Outputs, graph.host_outputs, output_slices,
                                    layout.outputs);
      !laid) {
    return std::unexpected(std::move(laid).error());
  }
  const auto phases = host_phase_count(layout.inputs.size(), layout.outputs.size());
  if (!phases) {
    return std::unexpected(LayoutRefusal{phases.error(), LayoutRule::PhaseCount});
  }
  layout.protocol =
      host_exchange(*pages, *phases, std::move(input_slices), std::move(output_slices));
  return layout;
}

std::expected<HostLayout, RuntimeError> plain_host_memory_layout(const ExecutableGraph& graph) {
  auto layout = located_plain_host_memory_layout(graph);
  if (!layout) {
    return std::unexpected(std::move(layout).error().error);
  }
  return *std::move(layout);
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
