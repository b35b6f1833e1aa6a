// vorelk.compiler: the compiler's schedule that an executable graph carries. The host layout
// reads none of it.

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace cc = vorelk_compiler;

// Registers the schedule from its parts upwards: ids first, then the records and sequences built
// on them, and Schedule last. Each RecordClass or SequenceClass here is a temporary that is gone
// at the end of its statement; the Python class it made stays in the module, which is how the
// unions below can look their members up by name.
void bind_compiler(py::module_& module) {
  RecordClass<cc::TensorId>(module, "TensorId", "The index of a tensor.")
      .field("index", &cc::TensorId::index);
  SequenceClass<cc::TensorId>(module, "TensorIdSequence", "A sequence of TensorId.");
  RecordClass<cc::OpId>(module, "OpId", "The index of an operation.")
      .field("index", &cc::OpId::index);
  // The strings are the names Python sees and are paired with the enumerators by hand, so a new
  // enumerator stays unknown to Python until it is added to this list.
  bind_enum<cc::Sharding>(module, "vorelk.compiler", "Sharding",
                          {{"Replicated", cc::Sharding::Replicated},
                           {"Rows", cc::Sharding::Rows},
                           {"Columns", cc::Sharding::Columns},
                           {"Heads", cc::Sharding::Heads}});
  RecordClass<cc::Layout>(module, "Layout", "How a tensor is spread over its tiles.")
      .field("tensor", &cc::Layout::tensor)
      .field("tiles", &cc::Layout::tiles)
      .field("sharding", &cc::Layout::sharding)
      .field("alignment", &cc::Layout::alignment);
  SequenceClass<cc::Layout>(module, "LayoutSequence", "A sequence of Layout.");
  RecordClass<cc::Transfer>(module, "Transfer",
                            "One tile-to-tile move of (part of) a tensor within an exchange phase.")
      .field("source_tile", &cc::Transfer::source_tile)
      .field("destination_tile", &cc::Transfer::destination_tile)
      .field("tensor", &cc::Transfer::tensor)
      .field("bytes", &cc::Transfer::bytes);
  SequenceClass<cc::Transfer>(module, "TransferSequence", "A sequence of Transfer.");
  RecordClass<cc::SpecializationKey>(module, "SpecializationKey",
                                     "Selects the compiled kernel variant of an operation.")
      .field("operation", &cc::SpecializationKey::operation)
      .field("shape", &cc::SpecializationKey::shape)
      .field("worker_count", &cc::SpecializationKey::worker_count)
      .field("role", &cc::SpecializationKey::role)
      .field("alignment", &cc::SpecializationKey::alignment);
  // Bound after SpecializationKey and before Compute, following the nesting: a Compute holds
  // commands, and a command holds its specialization.
  RecordClass<cc::KernelCommand>(module, "KernelCommand", "One kernel run on one tile.")
      .field("tile", &cc::KernelCommand::tile)
      .field("output", &cc::KernelCommand::output)
      .field("inputs", &cc::KernelCommand::inputs)
      .field("specialization", &cc::KernelCommand::specialization);
  SequenceClass<cc::KernelCommand>(module, "KernelCommandSequence", "A sequence of KernelCommand.");
  RecordClass<cc::Exchange>(module, "Exchange",
                            "A phase in which tiles exchange data (one kind of Phase).")
      .field("transfers", &cc::Exchange::transfers);
  // Exchange and Compute both have to be in the module before the union that follows, since it
  // fetches them with module.attr and a missing name raises AttributeError there.
  RecordClass<cc::Compute>(
      module, "Compute",
      "A phase in which tiles run the kernels of one operation (one kind of Phase).")
      .field("op", &cc::Compute::op)
      .field("commands", &cc::Compute::commands);
  // A phase is one of these records; isinstance(x, Phase) works.
  module.attr("Phase") = module.attr("Exchange") | module.attr("Compute");
  // Phase itself is no class of its own, only a union of two; an element's concrete class,
  // Exchange or Compute, tells which kind of phase it is.
  SequenceClass<cc::Phase>(module, "PhaseSequence",
                           "A sequence of phases, each an Exchange or a Compute.");
  // No field is bound: being a Home is all that this alternative says, so Python code tells it
  // from ExchangeStaging by its class, not by a value.
  RecordClass<cc::Home>(module, "Home",
                        "The tensor's own home in tile memory (one kind of AllocationKind).");
  RecordClass<cc::ExchangeStaging>(
      module, "ExchangeStaging",
      "A staging copy for the exchange phase of the given index (one kind of AllocationKind).")
      .field("phase", &cc::ExchangeStaging::phase);
  // Built like Phase with Python's | on two classes, so it too must come after both of them. A
  // further alternative has to be bound above and joined in here, or isinstance against
  // AllocationKind fails for it.
  module.attr("AllocationKind") = module.attr("Home") | module.attr("ExchangeStaging");
  RecordClass<cc::Allocation>(module, "Allocation", "A tensor's allocation in tile memory.")
      .field("tensor", &cc::Allocation::tensor)
      .field("tile", &cc::Allocation::tile)
      .field("address", &cc::Allocation::address)
      .field("size", &cc::Allocation::size)
      .field("live_from", &cc::Allocation::live_from)
      .field("live_until", &cc::Allocation::live_until)
      .field("kind", &cc::Allocation::kind);
  SequenceClass<cc::Allocation>(module, "AllocationSequence", "A sequence of Allocation.");
  // With d = schedule.peak_sram, setting d[k] = v changes only d; the schedule takes the new value
  // when schedule.peak_sram = d is run.
  RecordClass<cc::Schedule>(module, "Schedule",
                            "The compiler's schedule. peak_sram reads as a dict that is a copy: "
                            "assign a whole dict to change it.")
      .field("layouts", &cc::Schedule::layouts)
      .field("phases", &cc::Schedule::phases)
      .field("allocations", &cc::Schedule::allocations)
      .field("tile_count", &cc::Schedule::tile_count)
      .field("peak_sram", &cc::Schedule::peak_sram);
}

}  // namespace vorelk_python
