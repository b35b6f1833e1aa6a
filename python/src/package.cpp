// vorelk.package: bindings with their region slices, and the host exchange protocol record.

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace pkg = vorelk_package;

// Each field() call appends an entry to RecordInfo<T>::fields, and the Python property keeps that
// entry's index. Entries must therefore not be removed or reordered once they are bound.
void bind_package(py::module_& module) {
  // As an example, file_offset is the third call, so its property reads and writes through
  // fields[2].
  RecordClass<pkg::RegionSlice>(
      module, "RegionSlice",
      "One stretch of a binding's file that lies contiguously in the memory of one tile.")
      .field("tile", &pkg::RegionSlice::tile)
      .field("tile_address", &pkg::RegionSlice::tile_address)
      .field("file_offset", &pkg::RegionSlice::file_offset)
      .field("size", &pkg::RegionSlice::size);
  // Setting binding.slices[1].size from Python writes into the element inside the binding's own
  // vector; nothing has to be assigned back.
  SequenceClass<pkg::RegionSlice>(module, "RegionSliceSequence", "A sequence of RegionSlice.");
  RecordClass<pkg::Binding>(module, "Binding",
                            "A named tensor that the host writes into the device (host input) or "
                            "reads from it (host output).")
      .field("name", &pkg::Binding::name)
      .field("dtype", &pkg::Binding::dtype)
      .field("shape", &pkg::Binding::shape)
      .field("slices", &pkg::Binding::slices);
  // A slice holds copied bindings: changing the name of bindings[0:1][0] leaves bindings[0] as it
  // was.
  SequenceClass<pkg::Binding>(module, "BindingSequence", "A sequence of Binding.");
  RecordClass<pkg::HostPage>(module, "HostPage", "One page of host memory used by the exchange.")
      .field("index", &pkg::HostPage::index)
      .field("size", &pkg::HostPage::size);
  // pop() moves the page out before erasing its place, so the returned object no longer belongs to
  // the sequence.
  SequenceClass<pkg::HostPage>(module, "HostPageSequence", "A sequence of HostPage.");
  RecordClass<pkg::HostSlice>(
      module, "HostSlice",
      "A stretch of a direction's file that lies contiguously within one host page.")
      .field("page", &pkg::HostSlice::page)
      .field("page_offset", &pkg::HostSlice::page_offset)
      .field("file_offset", &pkg::HostSlice::file_offset)
      .field("size", &pkg::HostSlice::size);
  // HostSliceSequence() starts empty because its items argument defaults to an empty tuple.
  SequenceClass<pkg::HostSlice>(module, "HostSliceSequence", "A sequence of HostSlice.");
  // With HostCall({"name": "a", "command": 1}, command=2) the dict is converted first and the
  // keywords are set over it, so command ends as 2 and name stays "a".
  RecordClass<pkg::HostCall>(
      module, "HostCall",
      "One call the host can make on the device, with its files mapped onto host pages.")
      .field("name", &pkg::HostCall::name)
      .field("command", &pkg::HostCall::command)
      .field("phases", &pkg::HostCall::phases)
      .field("inputs", &pkg::HostCall::inputs)
      .field("outputs", &pkg::HostCall::outputs);
  SequenceClass<pkg::HostCall>(module, "HostCallSequence", "A sequence of HostCall.");
  // Comes last because its pages and calls are built from the records bound above.
  RecordClass<pkg::HostExchange>(module, "HostExchange", "The host exchange protocol record.")
      .field("startup_mark", &pkg::HostExchange::startup_mark)
      .field("command_page", &pkg::HostExchange::command_page)
      .field("command_offset", &pkg::HostExchange::command_offset)
      .field("pages", &pkg::HostExchange::pages)
      .field("attach_order", &pkg::HostExchange::attach_order)
      .field("calls", &pkg::HostExchange::calls);
}

}  // namespace vorelk_python
