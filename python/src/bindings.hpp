#pragma once

// The parts of the module, one per namespace of the libraries, each made by its own source file.

#include <pybind11/pybind11.h>

#include "bound_types.hpp"     // IWYU pragma: keep (first: every source converts alike)
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)

namespace vorelk_python {

namespace py = pybind11;

// Calls that run without the GIL, so that threads calling them overlap: as a def() option, or
// around a call made in a binding's body once every Python object it needs is held. They read
// their arguments where they lie: another thread must not change them meanwhile.
using WithoutGil = py::call_guard<py::gil_scoped_release>;

template <class Call>
auto without_gil(Call&& call) {
  py::gil_scoped_release release;
  return call();
}

// Sequences of numbers, shared by the submodules: U8Sequence, U16Sequence, U32Sequence,
// U64Sequence in the top-level module.
void bind_number_sequences(py::module_& module);
void bind_package(py::module_& module);
void bind_compiler(py::module_& module);
void bind_exchange(py::module_& module);
void bind_runtime(py::module_& module);
// Host memory and staging, in vorelk.runtime.
void bind_staging(py::module_& module);
// The hazards of a layout, in vorelk.runtime.
void bind_hazards(py::module_& module);
void bind_device(py::module_& module);

}  // namespace vorelk_python
