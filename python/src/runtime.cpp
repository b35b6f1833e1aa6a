// vorelk.runtime: the records of the host layout runtime, binding sizing and host slices, the
// host layout builder, and the tile program of one host transfer in one role, with its verifier.

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace rt = vorelk_runtime;
namespace pkg = vorelk_package;

namespace {

// Program assembly and the layout build run without the GIL: the graph or transfer they read
// must not be changed from another thread while they run.
using WithoutGil = py::call_guard<py::gil_scoped_release>;

void bind_records(py::module_& module) {
  RecordClass<rt::InitialBuffer>(module, "InitialBuffer", "Initial contents of tile memory.")
      .field("tile", &rt::InitialBuffer::tile)
      .field("address", &rt::InitialBuffer::address)
      .field("words", &rt::InitialBuffer::words);
  SequenceClass<rt::InitialBuffer>(module, "InitialBufferSequence", "A sequence of InitialBuffer.");
  RecordClass<rt::ExecutableGraph>(
      module, "ExecutableGraph",
      "A compiled graph. The host layout reads only host_inputs and host_outputs, each in file "
      "order. Its dict form is that of the vorelk-hostx graph files (plus schedule).")
      .field("schedule", &rt::ExecutableGraph::schedule)
      .field("initial_buffers", &rt::ExecutableGraph::initial_buffers)
      .field("outputs", &rt::ExecutableGraph::outputs)
      .field("host_inputs", &rt::ExecutableGraph::host_inputs)
      .field("host_outputs", &rt::ExecutableGraph::host_outputs);
  bind_enum<rt::HostDirection>(module, "vorelk.runtime", "HostDirection",
                               {{"CommandRead", rt::HostDirection::CommandRead},
                                {"ToTile", rt::HostDirection::ToTile},
                                {"ToHost", rt::HostDirection::ToHost}});
  RecordClass<rt::HostTransfer>(module, "HostTransfer",
                                "One transfer between host memory and the memory of one tile.")
      .field("direction", &rt::HostTransfer::direction)
      .field("physical_tile", &rt::HostTransfer::physical_tile)
      .field("tile_address", &rt::HostTransfer::tile_address)
      .field("host_offset", &rt::HostTransfer::host_offset)
      .field("bytes", &rt::HostTransfer::bytes);
  SequenceClass<rt::HostTransfer>(module, "HostTransferSequence", "A sequence of HostTransfer.");
  bind_enum<rt::HostProgramRole>(module, "vorelk.runtime", "HostProgramRole",
                                 {{"Complete", rt::HostProgramRole::Complete},
                                  {"Coordinator", rt::HostProgramRole::Coordinator},
                                  {"Source", rt::HostProgramRole::Source}});
  RecordClass<rt::HostLayout>(
      module, "HostLayout",
      "The result of build_host_layout. Its sequences are views of the C++ layout: a transfer "
      "becomes a Python object only when it is read.")
      .field("inputs", &rt::HostLayout::inputs)
      .field("outputs", &rt::HostLayout::outputs)
      .field("protocol", &rt::HostLayout::protocol);
}

void bind_constants(py::module_& module) {
  module.attr("HOST_DATA_START") = rt::HOST_DATA_START;
  module.attr("HOST_BINDING_ALIGNMENT") = rt::HOST_BINDING_ALIGNMENT;
  module.attr("HOST_COMMAND_ADDRESS") = rt::HOST_COMMAND_ADDRESS;
  module.attr("HOST_PACKET_ADDRESS") = rt::HOST_PACKET_ADDRESS;
  module.attr("HOST_ZERO_READ_ADDRESS") = rt::HOST_ZERO_READ_ADDRESS;
  module.attr("HOST_PACKET_ALIGNMENT") = rt::HOST_PACKET_ALIGNMENT;
}

void bind_operations(py::module_& module) {
  module.def("build_host_layout", &rt::build_host_layout, py::arg("graph"), WithoutGil());
  // The positional forms: Python names the three addresses by keyword instead.
  using Assemble = std::expected<vorelk_exchange::TileToHostProgram, rt::RuntimeError> (*)(
      rt::HostTransfer, rt::HostProgramRole, std::uint32_t, std::uint32_t, std::uint32_t);
  using Verify = std::expected<void, rt::RuntimeError> (*)(
      const vorelk_exchange::TileToHostProgram&, const rt::HostTransfer&, rt::HostProgramRole,
      std::uint32_t, std::uint32_t, std::uint32_t);
  module.def("assemble_host_program", static_cast<Assemble>(&rt::assemble_host_program),
             py::arg("transfer"), py::arg("role"),
             py::arg("packet_address") = rt::HOST_PACKET_ADDRESS,
             py::arg("command_address") = rt::HOST_COMMAND_ADDRESS,
             py::arg("zero_read_address") = rt::HOST_ZERO_READ_ADDRESS, WithoutGil());
  module.def("host_packet_size", &rt::host_packet_size, py::arg("transfer"));
  module.def("verify_host_program", static_cast<Verify>(&rt::verify_host_program),
             py::arg("program"), py::arg("transfer"), py::arg("role"),
             py::arg("packet_address") = rt::HOST_PACKET_ADDRESS,
             py::arg("command_address") = rt::HOST_COMMAND_ADDRESS,
             py::arg("zero_read_address") = rt::HOST_ZERO_READ_ADDRESS, WithoutGil(),
             "Returns None when the program performs the transfer in the role; raises "
             "vorelk.RuntimeError with the first problem found otherwise.");
}

void bind_slices(py::module_& module) {
  module.def("binding_size", &rt::binding_size, py::arg("binding"));
  module.def(
      "align_up",
      [](std::uint32_t value, std::uint32_t alignment) {
        // The C++ function is defined only here; outside, it would wrap around.
        if (!std::has_single_bit(alignment) ||
            std::uint64_t{value} + alignment > std::numeric_limits<std::uint32_t>::max()) {
          throw py::value_error(
              "align_up needs a power of two alignment and value + alignment < 2**32");
        }
        return rt::align_up(value, alignment);
      },
      py::arg("value"), py::arg("alignment"));
  module.def(
      "host_bindings_end",
      [](const std::vector<pkg::Binding>& bindings, std::uint32_t start) {
        return rt::host_bindings_end(std::span(bindings), start);
      },
      py::arg("bindings"), py::arg("start"));
  module.def(
      "append_host_slices",
      [](const Ref<std::vector<pkg::HostSlice>>& slices, std::uint32_t host_offset,
         std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes) {
        return rt::append_host_slices(slices.reshape(), host_offset, file_offset, size, page_bytes);
      },
      py::arg("slices"), py::arg("host_offset"), py::arg("file_offset"), py::arg("size"),
      py::arg("page_bytes"),
      "Appends to `slices` (a HostSliceSequence, e.g. HostSliceSequence()) one host slice per "
      "page touched. On failure the slices appended before it stay, then the error is raised.");
  module.def("command_read_transfer", &rt::command_read_transfer, py::arg("host_offset"));
}

}  // namespace

void bind_runtime(py::module_& module) {
  bind_records(module);
  bind_constants(module);
  bind_operations(module);
  bind_slices(module);
}

}  // namespace vorelk_python
