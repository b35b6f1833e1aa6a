// vorelk.exchange: the sizes of the two halves of a split program, measured without assembling.

#include "bindings.hpp"
#include "record_class.hpp"

namespace vorelk_python {

namespace ex = vorelk_exchange;

// Lets Python ask for the size of each half of a split program: the receiver and source functions
// take a transfer and a placement record, the two coordinator functions a packet address directly.
void bind_split_program_sizes(py::module_& module) {
  RecordClass<ex::MeasuredTransfer>(module, "MeasuredTransfer",
                                    "The transfer a split program's half is measured for.")
      .fields();
  RecordClass<ex::MeasuredPlacement>(
      module, "MeasuredPlacement",
      "Where a split program's half is placed: its packet address, and the zero-byte read's "
      "address of a to-host source.")
      .fields();
  // These four are bound by address, which compiles only while each name has one C++ form. None is
  // given WithoutGil(), so they measure with the GIL held.
  module.def("measure_host_to_tile_coordinator_program",
             &ex::measure_host_to_tile_coordinator_program, py::arg("packet_address"));
  module.def("measure_host_to_tile_receiver_program", &ex::measure_host_to_tile_receiver_program,
             py::arg("transfer"), py::arg("at"));
  module.def("measure_tile_to_host_source_program", &ex::measure_tile_to_host_source_program,
             py::arg("transfer"), py::arg("at"));
  module.def("measure_tile_to_host_coordinator_program",
             &ex::measure_tile_to_host_coordinator_program, py::arg("packet_address"),
             py::arg("header_count"));
}

}  // namespace vorelk_python
