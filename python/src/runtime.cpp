// vorelk.runtime: the records of the host layout runtime, binding sizing and host slices, the
// host layout builder and its located refusals, and the tile program of one host transfer in one
// role, with its verifier. Host memory and staging are in staging.cpp.

#include <bit>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace rt = vorelk_runtime;
namespace pkg = vorelk_package;

namespace {

// Gives Python the host layout functions and the records they exchange. A graph goes into
// build_host_layout, which returns a layout; a transfer from that layout can be handed to
// assemble_host_program, and the resulting program to verify_host_program. Failures the library
// returns as values become Python exceptions. The order of the bind_ calls matters: a default
// argument is converted to Python when its function is registered, so HostTileAddresses has to be
// registered before bind_operations runs.
void bind_records(py::module_& module) {
  RecordClass<rt::InitialBuffer>(module, "InitialBuffer", "Initial contents of tile memory.")
      .fields();
  SequenceClass<rt::InitialBuffer>(module, "InitialBufferSequence", "A sequence of InitialBuffer.");
  RecordClass<rt::ExecutableGraph>(
      module, "ExecutableGraph",
      "A compiled graph. The host layout reads only host_inputs and host_outputs, each in file "
      "order. Its dict form is that of the vorelk-hostx graph files (plus schedule).")
      .fields();
  bind_enum<rt::HostDirection>(module, "vorelk.runtime", "HostDirection");
  RecordClass<rt::HostTransfer>(module, "HostTransfer",
                                "One transfer between host memory and the memory of one tile.")
      .fields();
  // An element object remembers its index, not its element. With elements a, b, c, the object read
  // at index 1 shows b; after del seq[0] it shows c, and after one more deletion it raises
  // IndexError, since the sequence then holds 1.
  SequenceClass<rt::HostTransfer>(module, "HostTransferSequence", "A sequence of HostTransfer.");
  bind_enum<rt::HostProgramRole>(module, "vorelk.runtime", "HostProgramRole");
  RecordClass<rt::HostLayout>(
      module, "HostLayout",
      "The result of build_host_layout. Its sequences are views of the C++ layout: a transfer "
      "becomes a Python object only when it is read.")
      .fields();
  RecordClass<rt::HostTileAddresses>(
      module, "HostTileAddresses",
      "The tile addresses a transfer's program is placed at; the defaults are the runtime's fixed "
      "addresses, at which the layout proves every program assembles.")
      .fields();
}

void bind_layout_failure(py::module_& module) {
  using Field = rt::RegionSliceField;
  // None is a keyword in Python, so the enumerator None is None_ there.
  bind_enum<Field>(module, "vorelk.runtime", "RegionSliceField");
  RecordClass<rt::HostLayoutFailure>(
      module, "HostLayoutFailure",
      "A refusal of build_host_layout, located: error is the vorelk.RuntimeError that "
      "build_host_layout raises (as an object, not raised); direction is ToTile for a host input, "
      "ToHost for a host output, CommandRead for the command read and None for the graph as a "
      "whole; binding and region_slice index the graph's bindings and the binding's slices, "
      "field names the value of the slice the refusal is about, transfer indexes the layout's "
      "inputs or outputs; reason says what is wrong in one line. None where there is none.")
      .fields();
  module.def(
      "locate_host_layout_failure",
      [](const rt::ExecutableGraph& graph) -> py::object {
        auto failure = without_gil([&] { return rt::locate_host_layout_failure(graph); });
        if (!failure) {
          return py::none();
        }
        // The failure moves into a tree of its own, so the object Python gets stays valid after
        // this local is gone.
        return Value<rt::HostLayoutFailure>::view(
            Ref<rt::HostLayoutFailure>::owned(*std::move(failure)));
      },
      py::arg("graph"),
      "The refusal of build_host_layout(graph), located and explained, or None when the graph "
      "is laid out.");
}

// Each value is converted once, at registration. Rebinding an attribute in Python changes neither
// the C++ constant nor the default addresses in bind_operations, which are taken from rt.
void bind_constants(py::module_& module) {
  module.attr("HOST_DATA_START") = rt::HOST_DATA_START;
  module.attr("HOST_BINDING_ALIGNMENT") = rt::HOST_BINDING_ALIGNMENT;
  module.attr("HOST_COMMAND_ADDRESS") = rt::HOST_COMMAND_ADDRESS;
  module.attr("HOST_PACKET_ADDRESS") = rt::HOST_PACKET_ADDRESS;
  module.attr("HOST_ZERO_READ_ADDRESS") = rt::HOST_ZERO_READ_ADDRESS;
  module.attr("HOST_PACKET_ALIGNMENT") = rt::HOST_PACKET_ALIGNMENT;
}

void bind_operations(py::module_& module) {
  module.def(
      "build_host_layout",
      [](const rt::ExecutableGraph& graph) {
        auto layout = without_gil([&] { return rt::build_host_layout(graph); });
        if (!layout) {
          // A refused graph is examined a second time to locate the refusal; a graph that is laid
          // out skips this cost.
          auto failure = without_gil([&] { return rt::locate_host_layout_failure(graph); });
          if (failure) {
            raise_layout_refusal(*failure);
          }
          // Reached when the refusal could not be located. Both raise functions must throw,
          // because going on would dereference an expected that holds no layout.
          raise_error(layout.error());
        }
        return *std::move(layout);
      },
      py::arg("graph"));
  // One Python function per name for both C++ forms: the addresses as a HostTileAddresses
  // record (tried first, and taken when no address is given), or as three integers, positional
  // or by keyword, each defaulting to the fixed address.
  using Program = vorelk_exchange::TileToHostProgram;
  using AssembleAt = std::expected<Program, rt::RuntimeError> (*)(
      const rt::HostTransfer&, rt::HostProgramRole, const rt::HostTileAddresses&);
  using Assemble = std::expected<Program, rt::RuntimeError> (*)(
      rt::HostTransfer, rt::HostProgramRole, std::uint32_t, std::uint32_t, std::uint32_t);
  using VerifyAt = std::expected<void, rt::RuntimeError> (*)(
      const Program&, const rt::HostTransfer&, rt::HostProgramRole, const rt::HostTileAddresses&);
  using Verify = std::expected<void, rt::RuntimeError> (*)(const Program&, const rt::HostTransfer&,
                                                           rt::HostProgramRole, std::uint32_t,
                                                           std::uint32_t, std::uint32_t);
  // The casts pick one C++ overload, as an overloaded name has no single address. pybind11 tries
  // the forms in registration order: a call with packet_address=4096 names no argument of this
  // form, so it falls to the next one, where the other two addresses keep their defaults.
  module.def("assemble_host_program", static_cast<AssembleAt>(&rt::assemble_host_program),
             py::arg("transfer"), py::arg("role"),
             py::arg("addresses") = rt::FIXED_HOST_TILE_ADDRESSES, WithoutGil());
  module.def("assemble_host_program", static_cast<Assemble>(&rt::assemble_host_program),
             py::arg("transfer"), py::arg("role"),
             py::arg("packet_address") = rt::HOST_PACKET_ADDRESS,
             py::arg("command_address") = rt::HOST_COMMAND_ADDRESS,
             py::arg("zero_read_address") = rt::HOST_ZERO_READ_ADDRESS, WithoutGil());
  // Needs no cast as long as rt has a single host_packet_size. Without WithoutGil(), it runs with
  // the GIL held.
  module.def("host_packet_size", &rt::host_packet_size, py::arg("transfer"));
  const char* verify_doc =
      "Returns None when the program performs the transfer in the role; raises "
      "vorelk.RuntimeError with the first problem found otherwise.";
  // The default is the one assemble_host_program uses, so a program assembled with no address
  // given is checked against the same placement when none is given here.
  module.def("verify_host_program", static_cast<VerifyAt>(&rt::verify_host_program),
             py::arg("program"), py::arg("transfer"), py::arg("role"),
             py::arg("addresses") = rt::FIXED_HOST_TILE_ADDRESSES, WithoutGil(), verify_doc);
  module.def("verify_host_program", static_cast<Verify>(&rt::verify_host_program),
             py::arg("program"), py::arg("transfer"), py::arg("role"),
             py::arg("packet_address") = rt::HOST_PACKET_ADDRESS,
             py::arg("command_address") = rt::HOST_COMMAND_ADDRESS,
             py::arg("zero_read_address") = rt::HOST_ZERO_READ_ADDRESS, WithoutGil(), verify_doc);
}

void bind_slices(py::module_& module) {
  module.def("binding_size", &rt::binding_size, py::arg("binding"));
  module.def(
      "align_up",
      [](std::uint32_t value, std::uint32_t alignment) {
        // The C++ function is defined only here; outside, it would wrap around.
        if (!std::has_single_bit(alignment) ||
            std::uint64_t{value} + alignment > std::numeric_limits<std::uint32_t>::max()) {
          // An alignment of 0 has no bit set and is refused too. The sum is taken in 64 bits:
          // 4294967280 + 16 is 2**32 and is refused, though the value is already a multiple of 16,
          // while 4294967279 + 16 just fits. In 32 bits the first sum would wrap to 0 and pass.
          throw py::value_error(
              "align_up needs a power of two alignment and value + alignment < 2**32");
        }
        return rt::align_up(value, alignment);
      },
      py::arg("value"), py::arg("alignment"));
  module.def(
      "host_bindings_end",
      [](const std::vector<pkg::Binding>& bindings, std::uint32_t start) {
        // The span borrows the argument's storage, which outlives this call.
        return rt::host_bindings_end(std::span(bindings), start);
      },
      py::arg("bindings"), py::arg("start"));
  module.def(
      "append_host_slices",
      [](const Ref<std::vector<pkg::HostSlice>>& slices, std::uint32_t host_offset,
         std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes) {
        // The parameter is a Ref so that the slices land in the caller's own sequence. Appending
        // may reallocate it, hence reshape(), which raises before anything is appended if a buffer
        // view into the tree is alive or a running call uses it.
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
  bind_layout_failure(module);
  bind_staging(module);
  bind_hazards(module);
}

}  // namespace vorelk_python
