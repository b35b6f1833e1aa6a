#include "layout/fast_layout.hpp"

#include <cstddef>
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

}  // namespace vorelk_runtime::detail
