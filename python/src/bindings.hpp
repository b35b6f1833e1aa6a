#pragma once

// The parts of the module, one per namespace of the libraries, each made by its own source file.

#include <pybind11/pybind11.h>

#include "bound_types.hpp"  // IWYU pragma: keep (first: every source converts alike)

namespace vorelk_python {

namespace py = pybind11;

// Sequences of numbers, shared by the submodules: U8Sequence, U16Sequence, U32Sequence,
// U64Sequence in the top-level module.
void bind_number_sequences(py::module_& module);
void bind_package(py::module_& module);
void bind_compiler(py::module_& module);
void bind_exchange(py::module_& module);
void bind_runtime(py::module_& module);

}  // namespace vorelk_python
