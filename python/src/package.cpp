// vorelk.package: bindings with their region slices, and the host exchange protocol record.

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace pkg = vorelk_package;

// Binds the package records from the inside out: an element's class, then its sequence class, then
// the records described in terms of them, so RegionSlice comes before Binding and HostPage before
// HostCall. The name given to each RecordClass is also stored in RecordInfo<T>::name, under which
// failed conversions to that record are reported.
void bind_package(py::module_& module) {
  RecordClass<pkg::RegionSlice>(
      module, "RegionSlice",
      "One stretch of a binding's file that lies contiguously in the memory of one tile.")
      .fields();
  SequenceClass<pkg::RegionSlice>(module, "RegionSliceSequence", "A sequence of RegionSlice.");
  RecordClass<pkg::Binding>(module, "Binding",
                            "A named tensor that the host writes into the device (host input) or "
                            "reads from it (host output).")
      .fields();
  SequenceClass<pkg::Binding>(module, "BindingSequence", "A sequence of Binding.");
  RecordClass<pkg::HostPage>(module, "HostPage", "One page of host memory used by the exchange.")
      .fields();
  SequenceClass<pkg::HostPage>(module, "HostPageSequence", "A sequence of HostPage.");
  RecordClass<pkg::HostSlice>(
      module, "HostSlice",
      "A stretch of a direction's file that lies contiguously within one host page.")
      .fields();
  SequenceClass<pkg::HostSlice>(module, "HostSliceSequence", "A sequence of HostSlice.");
  RecordClass<pkg::HostCall>(
      module, "HostCall",
      "One call the host can make on the device, with its files mapped onto host pages.")
      .fields();
  SequenceClass<pkg::HostCall>(module, "HostCallSequence", "A sequence of HostCall.");
  // The one record here without a sequence class. It comes last, after the pages, slices and calls
  // of the protocol.
  RecordClass<pkg::HostExchange>(module, "HostExchange", "The host exchange protocol record.")
      .fields();
}

}  // namespace vorelk_python
