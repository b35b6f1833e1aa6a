// vorelk.runtime, host memory and staging: the host pages of a layout as one allocation that
// Python sees through the buffer protocol, and the copies of binding files into it and out of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bindings.hpp"
#include "byte_buffers.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace rt = vorelk_runtime;
namespace pkg = vorelk_package;

namespace {

// Exposes host memory to Python as a writable buffer and copies binding files into and out of it.
// Both copy functions follow the same path: claim the memory, take hold of the Python buffers,
// refuse any that overlap the memory, turn them into spans, copy without the GIL, and raise the
// library's error once the GIL is back. The spans own nothing, so the claim and the buffers have
// to last until the copy ends.
void bind_host_memory(py::module_& module) {
  py::class_<rt::HostMemory> type(
      module, "HostMemory", py::buffer_protocol(),
      "The host pages of a layout as one zero-filled allocation: host offset h is byte h. Its "
      "bytes are exposed through the buffer protocol (memoryview(memory), numpy.asarray(memory), "
      "memory.bytes()), writable, over the C++ storage, which every such view keeps alive. A "
      "run_host_exchange refuses to start while such a view is alive, and a view asked for "
      "during the run is refused (BufferError).");
  // bytes() asks Python for a memoryview of the object itself, so it goes through the buffer
  // function below and meets the same refusals as memoryview(memory).
  type.def(py::init<>(), "Memory of no pages.")
      .def_static("for_layout", &rt::HostMemory::for_layout, py::arg("layout"), WithoutGil(),
                  "Memory for every page of the layout's protocol record.")
      .def_static("with_pages", &rt::HostMemory::with_pages, py::arg("page_count"), WithoutGil())
      .def("size", &rt::HostMemory::size)
      .def(
          "bytes", [](py::object self) { return py::memoryview(self); },
          "A writable memoryview of the bytes (no copy).")
      .def_buffer([](rt::HostMemory& memory) {
        // Memory of no pages may have a null data pointer; this byte stands in for it, and the
        // length of 0 keeps it from being read.
        static std::byte none{};
        const auto bytes = memory.bytes();
        // One dimension of one-byte items: 4096 bytes give shape (4096,) and strides (1,).
        return py::buffer_info(bytes.empty() ? &none : bytes.data(), 1,
                               py::format_descriptor<std::uint8_t>::format(), 1,
                               {static_cast<py::ssize_t>(bytes.size())}, {py::ssize_t{1}});
      });
  count_host_memory_views(type);
}

// The spans the library takes, over the buffers held by the caller.
template <class Byte>
std::vector<std::span<Byte>> spans_of(const std::vector<ByteBuffer>& buffers) {
  std::vector<std::span<Byte>> spans;
  spans.reserve(buffers.size());
  for (const ByteBuffer& buffer : buffers) {
    // Span i covers buffer i, so the order of the files is kept. A span of plain std::byte is
    // written through, so its buffers must have been taken with Access::Write.
    spans.emplace_back(buffer.bytes());
  }
  return spans;
}

void bind_file_copies(py::module_& module) {
  RecordClass<rt::BindingFilePlace>(module, "BindingFilePlace",
                                    "Where one binding lies in its direction's file.")
      .fields();
  SequenceClass<rt::BindingFilePlace>(module, "BindingFilePlaceSequence",
                                      "A sequence of BindingFilePlace.");
  module.def(
      "binding_file_places",
      [](const std::vector<pkg::Binding>& bindings) {
        return rt::binding_file_places(std::span(bindings));
      },
      py::arg("bindings"));
  // Every file's buffer is held before the GIL is released, and let go after it is back.
  module.def(
      "stage_inputs",
      [](const rt::HostLayout& layout, const rt::ExecutableGraph& graph, py::handle files,
         std::uint32_t command, rt::HostMemory& memory) {
        // Declared first and so destroyed last: the claim on the memory outlasts the file buffers.
        const HostMemoryUse writing(memory, TreeUse::Kind::Write);
        const auto buffers = file_buffers(files, ByteBuffer::Access::Read);
        // A file may itself be a view of this memory, as in files=[memory.bytes()], which would
        // make source and destination the same bytes.
        refuse_overlap(buffers, memory.bytes());
        const auto spans = spans_of<const std::byte>(buffers);
        const auto staged =
            without_gil([&] { return rt::stage_inputs(layout, graph, spans, command, memory); });
        // Checked only here because raising a Python exception needs the GIL.
        if (!staged) {
          raise_error(staged.error());
        }
      },
      py::arg("layout"), py::arg("graph"), py::arg("files"), py::arg("command"), py::arg("memory"),
      "Writes files[i] (any bytes-like object: bytes, bytearray, memoryview, a numpy array; read "
      "where it lies) for graph.host_inputs[i] into memory, and the command word. Raises "
      "vorelk.RuntimeError, writing nothing, on a wrong file count or size.");
  module.def(
      "collect_outputs",
      [](const rt::HostLayout& layout, const rt::ExecutableGraph& graph,
         const rt::HostMemory& memory, py::handle files) {
        // The memory is only a source here, so the claim is of the kind that readers share, where
        // stage_inputs takes the exclusive one.
        const HostMemoryUse reading(memory, TreeUse::Kind::Read);
        // The files are the destinations, so a bytes object, accepted by stage_inputs, cannot
        // serve here.
        const auto buffers = file_buffers(files, ByteBuffer::Access::Write);
        refuse_overlap(buffers, memory.bytes());
        const auto spans = spans_of<std::byte>(buffers);
        const auto collected =
            without_gil([&] { return rt::collect_outputs(layout, graph, memory, spans); });
        if (!collected) {
          raise_error(collected.error());
        }
      },
      py::arg("layout"), py::arg("graph"), py::arg("memory"), py::arg("files"),
      "Reads each host output's file out of memory into files[i] (a writable bytes-like object "
      "of the binding's size, e.g. a bytearray or a numpy array, filled in place). Raises "
      "vorelk.RuntimeError, writing nothing, as stage_inputs.");
}

}  // namespace

// HostMemory is registered before the functions that take it, since pybind11 composes a
// signature's text during def and would show the C++ type name for a class it does not know yet.
void bind_staging(py::module_& module) {
  bind_host_memory(module);
  bind_file_copies(module);
}

}  // namespace vorelk_python
