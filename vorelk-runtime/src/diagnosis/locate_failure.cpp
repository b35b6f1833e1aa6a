#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "checked.hpp"
#include "diagnosis/refusal_reasons.hpp"
#include "layout/assembly_check.hpp"
#include "layout/fast_layout.hpp"
#include "layout/layout_refusal.hpp"
#include "vorelk/runtime/layout_diagnosis.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime {
namespace {

using detail::hex;
using detail::LayoutDirection;
using detail::LayoutRefusal;
using detail::LayoutRule;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;

const std::vector<Binding>& bindings_of(const ExecutableGraph& graph, LayoutDirection side) {
  return side == LayoutDirection::Inputs ? graph.host_inputs : graph.host_outputs;
}

HostDirection host_direction(LayoutDirection side) {
  return side == LayoutDirection::Inputs ? HostDirection::ToTile : HostDirection::ToHost;
}

std::string binding_words(LayoutDirection side, const Binding& binding) {
  return std::string(side == LayoutDirection::Inputs ? "host input '" : "host output '") +
         binding.name + "'";
}

std::string slice_words(LayoutDirection side, const Binding& binding, std::size_t slice) {
  return binding_words(side, binding) + " region slice " + std::to_string(slice);
}

// A failure at one binding, and at one of its region slices where `slice` is given.
HostLayoutFailure at_binding(RuntimeError error, LayoutDirection side, const Binding& binding,
                             std::size_t index, std::optional<std::size_t> slice,
                             RegionSliceField field, std::string reason) {
  return HostLayoutFailure{
      std::move(error), host_direction(side), index, binding.name, slice, field,
      std::nullopt,     std::move(reason)};
}

// The rules of sizing, of the command page and of laying out and planning a region slice.
HostLayoutFailure laying_out_failure(RuntimeError error, const ExecutableGraph& graph,
                                     const LayoutRefusal& refusal) {
  using enum RegionSliceField;
  const LayoutDirection side = refusal.direction;
  if (!refusal.binding) {
    std::string reason = refusal.rule == LayoutRule::PhaseCount
                             ? "the layout holds more transfers than a call's phase count can hold"
                             : error.message();
    return HostLayoutFailure{std::move(error), std::nullopt, std::nullopt, {},
                             std::nullopt,     None,         std::nullopt, std::move(reason)};
  }
  const std::size_t b = *refusal.binding;
  const Binding& binding = bindings_of(graph, side)[b];
  switch (refusal.rule) {
    case LayoutRule::RegionEndPast64Bits: {
      const std::size_t s = refusal.slice.value_or(0);
      const RegionSlice& region = binding.slices[s];
      return at_binding(std::move(error), side, binding, b, s, Size,
                        slice_words(side, binding, s) +
                            " ends past 2^64 bytes of its file: " + "file offset " +
                            hex(region.file_offset) + " + size " + hex(region.size));
    }
    case LayoutRule::BindingEndPast32Bits:
      return at_binding(
          std::move(error), side, binding, b, refusal.slice, Size,
          binding_words(side, binding) + " would end past 32 bits of host memory: base " +
              hex(refusal.base) + " + size " + hex(refusal.size) +
              (refusal.slice
                   ? " (region slice " + std::to_string(*refusal.slice) + " ends the binding)"
                   : std::string()));
    case LayoutRule::CommandPagePast32Bits:
      return at_binding(std::move(error), side, binding, b, std::nullopt, None,
                        binding_words(side, binding) + " ends at host offset " + hex(refusal.end) +
                            ", so the command page after the data pages would start at host "
                            "offset " +
                            hex(detail::round_up(refusal.end, vorelk_exchange::HOST_PAGE_BYTES)) +
                            ", past 32 bits");
    default:
      break;
  }
  // Placing or planning one region slice.
  const std::size_t s = refusal.slice.value_or(0);
  const RegionSlice& region = binding.slices[s];
  detail::SliceReason reason;
  if (refusal.rule == LayoutRule::Planning) {
    const auto tile = static_cast<std::uint16_t>(region.tile);
    const auto host = static_cast<std::uint32_t>(refusal.host_offset);
    const auto bytes = static_cast<std::uint32_t>(region.size);
    reason = side == LayoutDirection::Inputs
                 ? detail::why_to_tile_refused(tile, region.tile_address, host, bytes)
                 : detail::why_to_host_refused(tile, region.tile_address, host, bytes);
  } else {
    reason = detail::why_placing_refused(refusal.error, region, refusal.host_offset);
  }
  HostLayoutFailure failure = at_binding(std::move(error), side, binding, b, s, reason.field,
                                         slice_words(side, binding, s) + " " + reason.words);
  // Only planning refuses a slice at a transfer: the one its packet would have been.
  if (refusal.rule == LayoutRule::Planning) {
    failure.transfer =
        refusal.transfers + (side == LayoutDirection::Inputs ? reason.packet.value_or(0) : 0);
  }
  return failure;
}

// The rules of assembling a transfer's program and of a send's reach.
HostLayoutFailure assembly_failure(RuntimeError error, const ExecutableGraph& graph,
                                   const HostLayout& layout, const LayoutRefusal& refusal) {
  if (refusal.rule == LayoutRule::CommandRead) {
    return HostLayoutFailure{std::move(error),
                             HostDirection::CommandRead,
                             std::nullopt,
                             {},
                             std::nullopt,
                             RegionSliceField::None,
                             0,
                             detail::why_command_read_refused(layout.inputs.front().host_offset)};
  }
  // Every output region slice is one transfer, in layout order.
  const std::size_t transfer = refusal.transfers;
  std::size_t b = 0;
  std::size_t s = transfer;
  while (s >= graph.host_outputs[b].slices.size()) {
    s -= graph.host_outputs[b].slices.size();
    ++b;
  }
  const Binding& binding = graph.host_outputs[b];
  const HostTransfer& output = layout.outputs[transfer];
  const auto* exchange_error = refusal.error.exchange_error();
  const detail::SliceReason reason = detail::why_output_program_refused(
      refusal.rule == LayoutRule::PastSendReach, exchange_error, output);
  HostLayoutFailure failure =
      at_binding(std::move(error), LayoutDirection::Outputs, binding, b, s, reason.field,
                 slice_words(LayoutDirection::Outputs, binding, s) + " " + reason.words);
  failure.transfer = transfer;
  return failure;
}

}  // namespace

// The builder's own walk meets the refusal where it arises, as a rule with its numbers: in
// sizing the inputs, then the outputs, or placing the command page (the plain walk, which stops
// there); in classifying a region slice that does not plan; or, once the graph is laid out, in
// measuring every transfer's program and checking its reach. This only words it; its error is
// the builder's own.
std::optional<HostLayoutFailure> locate_host_layout_failure(const ExecutableGraph& graph) {
  const auto laid_out = detail::located_host_memory_layout(graph);
  if (!laid_out) {
    RuntimeError error = laid_out.error().error;
    return laying_out_failure(std::move(error), graph, laid_out.error());
  }
  const auto refusal = detail::refused_transfer(*laid_out);
  if (!refusal) {
    return std::nullopt;
  }
  RuntimeError error = refusal->error;
  return assembly_failure(std::move(error), graph, *laid_out, *refusal);
}

}  // namespace vorelk_runtime
