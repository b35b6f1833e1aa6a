// The extension module vorelk._vorelk: the errors and the sequences of numbers at the top, and
// one submodule per namespace of the libraries, named as the package vorelk shows them.

#include <cstdint>
#include <string>

#include "bindings.hpp"
#include "errors.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace {

// PyModule_New makes a bare module and does not enter it in sys.modules, so the new module is
// reached through the attribute set on the parent. The caller fills the returned handle
// afterwards.
py::module_ add_submodule(py::module_& parent, const char* name, const char* doc) {
  // For "exchange" this gives "vorelk.exchange", without "_vorelk". pybind11 takes a class's
  // __module__ from the module it is bound in, so this name shows in the classes too.
  const std::string qualified = std::string("vorelk.") + name;
  // PyModule_New returns a new reference, which is stolen here; borrowing it would leak one count.
  auto module = py::reinterpret_steal<py::module_>(PyModule_New(qualified.c_str()));
  // A null result means that Python has already set an exception; error_already_set picks that one
  // up and carries it on.
  if (!module) {
    throw py::error_already_set();
  }
  module.doc() = doc;
  parent.attr(name) = module;
  return module;
}

}  // namespace

void bind_number_sequences(py::module_& module) {
  SequenceClass<std::uint16_t>(module, "U16Sequence", "A sequence of unsigned 16-bit integers.");
  SequenceClass<std::uint32_t>(module, "U32Sequence", "A sequence of unsigned 32-bit integers.");
  SequenceClass<std::uint64_t>(module, "U64Sequence", "A sequence of unsigned 64-bit integers.");
  // These classes sit directly in the extension module, so they do not get a package name from
  // add_submodule and it is set by hand.
  for (const char* name : {"U16Sequence", "U32Sequence", "U64Sequence"}) {
    module.attr(name).attr("__module__") = "vorelk";
  }
}

}  // namespace vorelk_python

PYBIND11_MODULE(_vorelk, module) {
  using namespace vorelk_python;
  module.doc() = "The compiled part of the vorelk package; import vorelk instead.";
  register_conversion_error();
  bind_errors(module);
  bind_number_sequences(module);
  // The handle needs a name of its own because the bind functions take a non-const reference,
  // which a temporary cannot bind to.
  auto package = add_submodule(module, "package",
                               "Bindings with their region slices, and the host exchange protocol "
                               "record.");
  bind_package(package);
  auto compiler = add_submodule(module, "compiler",
                                "The compiler's schedule that an executable graph carries.");
  bind_compiler(compiler);
  auto exchange = add_submodule(module, "exchange",
                                "Instruction words, host packet headers, host transfer planning "
                                "and the tile programs of host transfers.");
  bind_exchange(exchange);
  auto runtime = add_submodule(
      module, "runtime",
      "The host layout runtime: records, binding sizing and host slices, the layout builder and "
      "its located refusals, the program of one transfer in one role with its verifier, and "
      "host memory with the staging of files through it.");
  bind_runtime(runtime);
  auto device = add_submodule(module, "device",
                              "The virtual device: runs the programs of a layout against host "
                              "memory and models of tile memory, and reports what arrived.");
  bind_device(device);
}
