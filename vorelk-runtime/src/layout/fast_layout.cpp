#include "layout/fast_layout.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "checked.hpp"
#include "layout/binding_class.hpp"
#include "layout/layout_kernels.hpp"
#include "layout/plain_layout.hpp"
#include "layout/protocol_record.hpp"
#include "vorelk/runtime/host_transfers.hpp"

namespace vorelk_runtime::detail {
namespace {

using vorelk_package::Binding;

// The records of a direction, reserved for `counts` and room for `extra_transfers` more.
DirectionRecords reserved_records(const LayoutCounts& counts, std::size_t extra_transfers) {
  DirectionRecords records;
  records.slices.reserve(counts.slices);
  records.transfers.reserve(counts.transfers + extra_transfers);
  return records;
}

// Lays each binding out with the kernel of its kind, in binding order.
void lay_out_bindings(std::span<const Binding> bindings, const ClassifiedDirection& direction,
                      DirectionRecords& records) {
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    const ClassifiedBinding& placed = direction.bindings[index];
    switch (placed.binding_class.kind) {
      case BindingKind::ShortInputs:
        lay_out_short_inputs(bindings[index], placed, records);
        break;
      case BindingKind::GeneralInputs:
        lay_out_general_inputs(bindings[index], placed, records);
        break;
      case BindingKind::Outputs:
        lay_out_outputs(bindings[index], placed, records);
        break;
    }
  }
}

// Lays out a graph whose directions are classified plannable, on its data pages.
[[gnu::always_inline]] inline std::expected<HostLayout, RuntimeError> lay_out_plannable(
    const ExecutableGraph& graph, const ClassifiedDirection& inputs,
    const ClassifiedDirection& outputs, const DataPages& pages) {
  const std::size_t command_reads = graph.host_inputs.empty() ? 0 : 1;
  DirectionRecords input_records = reserved_records(inputs.counts, command_reads);
  DirectionRecords output_records = reserved_records(outputs.counts, 0);
  if (command_reads != 0) {
    VORELK_TRY(const HostTransfer command_read, command_read_transfer(pages.command_host_offset));
    input_records.transfers.push_back(command_read);
  }
  lay_out_bindings(graph.host_inputs, inputs, input_records);
  lay_out_bindings(graph.host_outputs, outputs, output_records);

  VORELK_TRY(const std::uint32_t phases,
             host_phase_count(input_records.transfers.size(), output_records.transfers.size()));
  HostLayout layout;
  layout.inputs = std::move(input_records.transfers);
  layout.outputs = std::move(output_records.transfers);
  layout.protocol = host_exchange(pages, phases, std::move(input_records.slices),
                                  std::move(output_records.slices));
  return layout;
}

// The refusal of the first region slice that its class refuses, in layout order, where no
// binding before it takes its direction's file past 64 bits (which the plain layout meets at the
// end of that binding): what the plain layout meets first. The slice's error is its tile's
// narrowing or its planner's, which its transfer shape gives.
std::optional<LayoutRefusal> classified_refusal(const ExecutableGraph& graph,
                                                const ClassifiedDirection& inputs,
                                                const ClassifiedDirection& outputs) {
  for (const LayoutDirection side : {LayoutDirection::Inputs, LayoutDirection::Outputs}) {
    const bool to_tile = side == LayoutDirection::Inputs;
    const auto& bindings = to_tile ? graph.host_inputs : graph.host_outputs;
    const ClassifiedDirection& classified = to_tile ? inputs : outputs;
    std::size_t transfers = to_tile && !bindings.empty() ? 1 : 0;
    std::uint64_t file_cursor = 0;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      const ClassifiedBinding& placed = classified.bindings[b];
      const BindingClass& binding_class = placed.binding_class;
      if (binding_class.first_refused) {
        const std::size_t s = *binding_class.first_refused;
        const vorelk_package::RegionSlice& region = bindings[b].slices[s];
        const auto host_offset = placed.page_base + region.file_offset;
        std::optional<RuntimeError> error;
        LayoutRule rule = LayoutRule::Planning;
        if (!std::in_range<std::uint16_t>(region.tile)) {
          error = RuntimeError(NarrowingFailure{});
          rule = LayoutRule::Placing;
        } else {
          const auto tile = static_cast<std::uint16_t>(region.tile);
          const auto host = static_cast<std::uint32_t>(host_offset);
          const auto bytes = static_cast<std::uint32_t>(region.size);
          const auto shape =
              to_tile ? vorelk_exchange::host_to_tile_shape(tile, region.tile_address, host, bytes)
                      : vorelk_exchange::tile_to_host_shape(tile, region.tile_address, host, bytes);
          if (shape) {
            return std::nullopt;
          }
          error = RuntimeError(shape.error());
        }
        LayoutRefusal refusal{*std::move(error),
                              rule,
                              side,
                              b,
                              s,
                              transfers + binding_class.transfers_before_refused};
        refusal.base = placed.page_base;
        refusal.host_offset = host_offset;
        return refusal;
      }
      if (!binding_class.plannable ||
          binding_class.size > std::numeric_limits<std::uint64_t>::max() - file_cursor) {
        return std::nullopt;
      }
      file_cursor += binding_class.size;
      transfers += binding_class.counts.transfers;
    }
  }
  return std::nullopt;
}

}  // namespace

// Sizing, and so its failures, comes first in both walks; a graph whose sizes hold but whose
// region slices do not all plan is laid out plainly, which meets the failure in its place.
std::expected<HostLayout, RuntimeError> lay_out_host_memory(const ExecutableGraph& graph) {
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }
  VORELK_TRY(const ClassifiedDirection inputs,
             classify_direction(LayoutDirection::Inputs, graph.host_inputs));
  VORELK_TRY(const ClassifiedDirection outputs,
             classify_direction(LayoutDirection::Outputs, graph.host_outputs));
  VORELK_TRY(const DataPages pages, data_pages(inputs.end, outputs.end));
  if (!inputs.plannable || !outputs.plannable) {
    return plain_host_memory_layout(graph);
  }

  return lay_out_plannable(graph, inputs, outputs, pages);
}

// The same walk; a refusal it meets in sizing or in placing the command page is met again by the
// plain layout's walk, which stops there, and one of a region slice is read from the slice's
// class.
std::expected<HostLayout, LayoutRefusal> located_host_memory_layout(const ExecutableGraph& graph) {
  const auto plainly = [&graph]() -> std::expected<HostLayout, LayoutRefusal> {
    return located_plain_host_memory_layout(graph);
  };
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    return HostLayout{};
  }
  const auto inputs = classify_direction(LayoutDirection::Inputs, graph.host_inputs);
  if (!inputs) {
    return plainly();
  }
  const auto outputs = classify_direction(LayoutDirection::Outputs, graph.host_outputs);
  if (!outputs) {
    return plainly();
  }
  const auto pages = data_pages(inputs->end, outputs->end);
  if (!pages) {
    return plainly();
  }
  if (!inputs->plannable || !outputs->plannable) {
    if (auto refusal = classified_refusal(graph, *inputs, *outputs)) {
      return std::unexpected(*std::move(refusal));
    }
    return plainly();
  }
  auto layout = lay_out_plannable(graph, *inputs, *outputs, *pages);
  if (!layout) {
    return std::unexpected(LayoutRefusal{std::move(layout).error(), LayoutRule::PhaseCount});
  }
  return *std::move(layout);
}

}  // namespace vorelk_runtime::detail
