// vorelk.compiler: the compiler's schedule that an executable graph carries. The host layout
// reads none of it.

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace cc = vorelk_compiler;

// Order matters where a union is built: module.attr looks up both classes at once, so Exchange and
// Compute must be bound before Phase, and Home and ExchangeStaging before AllocationKind. The
// record and enum names repeat those declared in bound_types.hpp, so a rename has to be made in
// both places.
void bind_compiler(py::module_& module) {
  RecordClass<cc::TensorId>(module, "TensorId", "The index of a tensor.").fields();
  SequenceClass<cc::TensorId>(module, "TensorIdSequence", "A sequence of TensorId.");
  RecordClass<cc::OpId>(module, "OpId", "The index of an operation.").fields();
  bind_enum<cc::Sharding>(module, "vorelk.compiler", "Sharding");
  RecordClass<cc::Layout>(module, "Layout", "How a tensor is spread over its tiles.").fields();
  SequenceClass<cc::Layout>(module, "LayoutSequence", "A sequence of Layout.");
  RecordClass<cc::Transfer>(module, "Transfer",
                            "One tile-to-tile move of (part of) a tensor within an exchange phase.")
      .fields();
  SequenceClass<cc::Transfer>(module, "TransferSequence", "A sequence of Transfer.");
  RecordClass<cc::SpecializationKey>(module, "SpecializationKey",
                                     "Selects the compiled kernel variant of an operation.")
      .fields();
  RecordClass<cc::KernelCommand>(module, "KernelCommand", "One kernel run on one tile.").fields();
  SequenceClass<cc::KernelCommand>(module, "KernelCommandSequence", "A sequence of KernelCommand.");
  RecordClass<cc::Exchange>(module, "Exchange",
                            "A phase in which tiles exchange data (one kind of Phase).")
      .fields();
  RecordClass<cc::Compute>(
      module, "Compute",
      "A phase in which tiles run the kernels of one operation (one kind of Phase).")
      .fields();
  // A phase is one of these records; isinstance(x, Phase) works.
  module.attr("Phase") = module.attr("Exchange") | module.attr("Compute");
  SequenceClass<cc::Phase>(module, "PhaseSequence",
                           "A sequence of phases, each an Exchange or a Compute.");
  // Home is the one record here bound without fields(). It still needs a class of its own, because
  // the union below is made of Python classes.
  RecordClass<cc::Home>(module, "Home",
                        "The tensor's own home in tile memory (one kind of AllocationKind).");
  RecordClass<cc::ExchangeStaging>(
      module, "ExchangeStaging",
      "A staging copy for the exchange phase of the given index (one kind of AllocationKind).")
      .fields();
  // The | of two classes gives a Python union, so isinstance(x, AllocationKind) holds for a Home
  // as well as for an ExchangeStaging.
  module.attr("AllocationKind") = module.attr("Home") | module.attr("ExchangeStaging");
  RecordClass<cc::Allocation>(module, "Allocation", "A tensor's allocation in tile memory.")
      .fields();
  SequenceClass<cc::Allocation>(module, "AllocationSequence", "A sequence of Allocation.");
  // Since peak_sram reads as a copy, setting a key on schedule.peak_sram changes only that copy.
  // Read the dict, change it, then assign it back.
  RecordClass<cc::Schedule>(module, "Schedule",
                            "The compiler's schedule. peak_sram reads as a dict that is a copy: "
                            "assign a whole dict to change it.")
      .fields();
}

}  // namespace vorelk_python
