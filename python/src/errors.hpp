#pragma once

// The library's error values raised as Python exceptions: vorelk.ExchangeError and
// vorelk.RuntimeError, both subclasses of vorelk.Error (itself an Exception, and not Python's
// RuntimeError). Each carries the C++ error's `message` (also its str()), its `kind` and its
// `diagnostic` form; an ExchangeError also its `value` and `schedule_text`.

#include <pybind11/pybind11.h>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_python {

namespace py = pybind11;

// Makes the exception classes and their Kind enumerations in the top-level module.
void bind_errors(py::module_& module);

[[noreturn]] void raise_error(const vorelk_exchange::ExchangeError& error);
[[noreturn]] void raise_error(const vorelk_runtime::RuntimeError& error);

}  // namespace vorelk_python
