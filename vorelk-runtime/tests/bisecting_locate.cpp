#include "bisecting_locate.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "checked.hpp"
#include "diagnosis/refusal_reasons.hpp"
#include "layout/assembly_check.hpp"
#include "layout/binding_walk.hpp"
#include "layout/plain_layout.hpp"
#include "messages.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"
#include "vorelk/runtime/layout_diagnosis.hpp"

namespace vorelk_runtime::test_support {
namespace {

using vorelk_package::Binding;
using vorelk_package::RegionSlice;

// The two lists of bindings a graph lays out, in layout order.
enum class Side : std::uint8_t { Inputs, Outputs };

std::vector<Binding>& bindings_of(ExecutableGraph& graph, Side side) {
  return side == Side::Inputs ? graph.host_inputs : graph.host_outputs;
}
const std::vector<Binding>& bindings_of(const ExecutableGraph& graph, Side side) {
  return side == Side::Inputs ? graph.host_inputs : graph.host_outputs;
}

HostDirection direction_of(Side side) {
  return side == Side::Inputs ? HostDirection::ToTile : HostDirection::ToHost;
}

std::string binding_words(Side side, const Binding& binding) {
  return std::string(side == Side::Inputs ? "host input '" : "host output '") + binding.name + "'";
}

std::string slice_words(Side side, const Binding& binding, std::size_t slice) {
  return binding_words(side, binding) + " region slice " + std::to_string(slice);
}

// A failure at one binding, and at one of its region slices where `slice` is given.
HostLayoutFailure at_binding(RuntimeError error, Side side, const Binding& binding,
                             std::size_t index, std::optional<std::size_t> slice,
                             RegionSliceField field, std::string reason) {
  return HostLayoutFailure{std::move(error), direction_of(side), index, binding.name, slice, field,
                           std::nullopt,     std::move(reason)};
}

// ---- Sizing ------------------------------------------------------------------------------------

// Where each binding of a side starts and ends in host memory: host_bindings_end of one binding
// at a time from the end of the one before. Stops at the first binding that does not size.
struct BindingEnds {
  std::vector<std::uint32_t> ends;
  std::optional<std::size_t> failing;
};

BindingEnds binding_ends(std::span<const Binding> bindings) {
  BindingEnds result;
  std::uint32_t cursor = HOST_DATA_START;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const auto end = host_bindings_end(bindings.subspan(b, 1), cursor);
    if (!end) {
      result.failing = b;
      return result;
    }
    cursor = *end;
    result.ends.push_back(cursor);
  }
  return result;
}

// The base a binding takes after a binding that ends at `previous`.
std::uint64_t base_after(std::uint64_t previous) {
  return detail::round_up(previous, HOST_BINDING_ALIGNMENT);
}

// The end of one region slice in its binding's file, or nothing past 64 bits.
std::optional<std::uint64_t> slice_end(const RegionSlice& region) {
  if (detail::region_end_overflows(region)) {
    return std::nullopt;
  }
  return region.file_offset + region.size;
}

HostLayoutFailure sizing_failure(const RuntimeError& error, Side side,
                                 std::span<const Binding> bindings, const BindingEnds& ends) {
  const std::size_t b = *ends.failing;
  const Binding& binding = bindings[b];
  const auto& slices = binding.slices;
  if (error.message() == detail::BINDING_SIZE_OVERFLOW) {
    for (std::size_t s = 0; s < slices.size(); ++s) {
      if (!slice_end(slices[s])) {
        return at_binding(
            error, side, binding, b, s, RegionSliceField::Size,
            slice_words(side, binding, s) + " ends past 2^64 bytes of its file: " + "file offset " +
                detail::hex(slices[s].file_offset) + " + size " + detail::hex(slices[s].size));
      }
    }
  }
  // The binding ends past 32 bits of host memory; the slice that ends farthest makes its size.
  const std::uint64_t base = base_after(b == 0 ? HOST_DATA_START : ends.ends[b - 1]);
  std::size_t farthest = 0;
  std::uint64_t size = 0;
  for (std::size_t s = 0; s < slices.size(); ++s) {
    const std::uint64_t end = slice_end(slices[s]).value_or(0);
    if (end > size) {
      size = end;
      farthest = s;
    }
  }
  return at_binding(
      error, side, binding, b, slices.empty() ? std::nullopt : std::optional(farthest),
      RegionSliceField::Size,
      binding_words(side, binding) + " would end past 32 bits of host memory: base " +
          detail::hex(base) + " + size " + detail::hex(size) +
          (slices.empty() ? std::string()
                          : " (region slice " + std::to_string(farthest) + " ends the binding)"));
}

// ---- The command page ------------------------------------------------------------------------

HostLayoutFailure command_page_failure(const RuntimeError& error, const ExecutableGraph& graph,
                                       const BindingEnds& inputs, const BindingEnds& outputs) {
  // The binding that ends last makes the data end.
  const auto last = [](const BindingEnds& ends) -> std::pair<std::uint32_t, std::size_t> {
    const auto at = std::max_element(ends.ends.begin(), ends.ends.end());
    return at == ends.ends.end() ? std::pair<std::uint32_t, std::size_t>{0, 0}
                                 : std::pair{*at, static_cast<std::size_t>(at - ends.ends.begin())};
  };
  const auto [input_end, input_index] = last(inputs);
  const auto [output_end, output_index] = last(outputs);
  const Side side = input_end >= output_end ? Side::Inputs : Side::Outputs;
  const std::size_t index = side == Side::Inputs ? input_index : output_index;
  const Binding& binding = bindings_of(graph, side)[index];
  const std::uint32_t end = std::max(input_end, output_end);
  HostLayoutFailure failure = at_binding(
      error, side, binding, index, std::nullopt, RegionSliceField::None,
      binding_words(side, binding) + " ends at host offset " + detail::hex(end) +
          ", so the command page after the data pages would start at host offset " +
          detail::hex(detail::round_up(end, vorelk_exchange::HOST_PAGE_BYTES)) + ", past 32 bits");
  return failure;
}

// ---- Laying out and planning -------------------------------------------------------------------

// A region slice by its place in layout order: the inputs' slices, then the outputs'.
struct SlicePlace {
  Side side;
  std::size_t binding;
  std::size_t slice;
};

std::vector<SlicePlace> layout_order(const ExecutableGraph& graph) {
  std::vector<SlicePlace> places;
  for (const Side side : {Side::Inputs, Side::Outputs}) {
    const auto& bindings = bindings_of(graph, side);
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
        places.push_back({side, b, s});
      }
    }
  }
  return places;
}

// The graph cut off after the region slices before `place` (and `place` itself with `through`):
// what it lays out is exactly what the whole graph lays out up to there, since a binding's place
// and the slices before it do not depend on what follows.
ExecutableGraph cut_graph(const ExecutableGraph& graph, const SlicePlace& place, bool through) {
  ExecutableGraph cut;
  if (place.side == Side::Outputs) {
    cut.host_inputs = graph.host_inputs;
  }
  auto& bindings = bindings_of(cut, place.side);
  const auto& whole = bindings_of(graph, place.side);
  bindings.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(place.binding) + 1);
  auto& slices = bindings.back().slices;
  slices.resize(place.slice + (through ? 1 : 0));
  return cut;
}

bool lays_out(const ExecutableGraph& graph) {
  return detail::plain_host_memory_layout(graph).has_value();
}

// The words and the value to blame for a region slice whose placement or planning fails with
// `error`, checked in the order the layout takes them.
detail::SliceReason slice_reason(const RuntimeError& error, Side side, const RegionSlice& region,
                                 std::uint64_t host_offset) {
  if (error.kind() == RuntimeError::Kind::Exchange) {
    const auto tile = static_cast<std::uint16_t>(region.tile);
    const auto host = static_cast<std::uint32_t>(host_offset);
    const auto bytes = static_cast<std::uint32_t>(region.size);
    return side == Side::Inputs
               ? detail::why_to_tile_refused(tile, region.tile_address, host, bytes)
               : detail::why_to_host_refused(tile, region.tile_address, host, bytes);
  }
  return detail::why_placing_refused(error, region, host_offset);
}

HostLayoutFailure placement_failure(const RuntimeError& error, const ExecutableGraph& graph) {
  const std::vector<SlicePlace> places = layout_order(graph);
  // The first place whose cut graph does not lay out: a cut that fails keeps failing as it grows.
  std::size_t low = 0;
  std::size_t high = places.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (lays_out(cut_graph(graph, places[middle], true))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == places.size()) {
    return HostLayoutFailure{
        error,        std::nullopt,
        std::nullopt, {},
        std::nullopt, RegionSliceField::None,
        std::nullopt, "the layout holds more transfers than a call's phase count can hold"};
  }
  const SlicePlace& place = places[low];
  const Binding& binding = bindings_of(graph, place.side)[place.binding];
  const RegionSlice& region = binding.slices[place.slice];
  // Before the slice: its binding's base, and the transfers laid out so far.
  const auto before = detail::plain_host_memory_layout(cut_graph(graph, place, false));
  const BindingEnds ends =
      binding_ends(std::span(bindings_of(graph, place.side)).first(place.binding));
  const std::uint64_t base =
      base_after(place.binding == 0 ? HOST_DATA_START : ends.ends[place.binding - 1]);
  const detail::SliceReason reason =
      slice_reason(error, place.side, region, base + region.file_offset);
  HostLayoutFailure failure =
      at_binding(error, place.side, binding, place.binding, place.slice, reason.field,
                 slice_words(place.side, binding, place.slice) + " " + reason.words);
  // Only planning refuses a slice at a transfer: the one its packet would have been.
  if (before && error.kind() == RuntimeError::Kind::Exchange) {
    const std::size_t transfers =
        place.side == Side::Inputs ? before->inputs.size() : before->outputs.size();
    failure.transfer = transfers + (place.side == Side::Inputs ? reason.packet.value_or(0) : 0);
  }
  return failure;
}

// ---- Assembling ------------------------------------------------------------------------------

HostLayoutFailure assembly_failure(const RuntimeError& error, const ExecutableGraph& graph,
                                   const HostLayout& layout) {
  if (!layout.inputs.empty() &&
      !assemble_host_program(layout.inputs.front(), HostProgramRole::Complete,
                             FIXED_HOST_TILE_ADDRESSES)) {
    return HostLayoutFailure{error,
                             HostDirection::CommandRead,
                             std::nullopt,
                             {},
                             std::nullopt,
                             RegionSliceField::None,
                             0,
                             detail::why_command_read_refused(layout.inputs.front().host_offset)};
  }
  // Every output region slice is one transfer, in layout order.
  std::size_t transfer = 0;
  for (std::size_t b = 0; b < graph.host_outputs.size(); ++b) {
    const Binding& binding = graph.host_outputs[b];
    for (std::size_t s = 0; s < binding.slices.size(); ++s, ++transfer) {
      const HostTransfer& output = layout.outputs[transfer];
      const auto program =
          assemble_host_program(output, HostProgramRole::Complete, FIXED_HOST_TILE_ADDRESSES);
      if (program && detail::within_send_reach(output)) {
        continue;
      }
      const auto* exchange_error = program ? nullptr : program.error().exchange_error();
      const detail::SliceReason reason =
          detail::why_output_program_refused(program.has_value(), exchange_error, output);
      HostLayoutFailure failure =
          at_binding(error, Side::Outputs, binding, b, s, reason.field,
                     slice_words(Side::Outputs, binding, s) + " " + reason.words);
      failure.transfer = transfer;
      return failure;
    }
  }
  return HostLayoutFailure{error,        std::nullopt,           std::nullopt, {},
                           std::nullopt, RegionSliceField::None, std::nullopt, error.message()};
}

}  // namespace

// The steps in the builder's order: size the inputs, then the outputs; place the command page;
// lay out and plan every region slice; assemble every transfer's program and check its reach. The
// error is the builder's own; each step only finds where it arose.
std::optional<HostLayoutFailure> bisecting_locate_host_layout_failure(
    const ExecutableGraph& graph) {
  const auto built = build_host_layout(graph);
  if (built) {
    return std::nullopt;
  }
  const RuntimeError& error = built.error();
  const BindingEnds inputs = binding_ends(graph.host_inputs);
  if (inputs.failing) {
    return sizing_failure(error, Side::Inputs, graph.host_inputs, inputs);
  }
  const BindingEnds outputs = binding_ends(graph.host_outputs);
  if (outputs.failing) {
    return sizing_failure(error, Side::Outputs, graph.host_outputs, outputs);
  }
  if (error.message() == detail::COMMAND_PAGE_OFFSET_OVERFLOW) {
    return command_page_failure(error, graph, inputs, outputs);
  }
  const auto laid_out = detail::plain_host_memory_layout(graph);
  if (!laid_out) {
    return placement_failure(error, graph);
  }
  return assembly_failure(error, graph, *laid_out);
}

}  // namespace vorelk_runtime::test_support
