#pragma once

// The libraries' error values raised as Python exceptions: vorelk.ExchangeError,
// vorelk.RuntimeError and vorelk.DeviceError, all subclasses of vorelk.Error (itself an
// Exception, and not Python's RuntimeError). Each carries the C++ error's `message` (also its
// str()) and its `kind`; an ExchangeError also its `value`, `schedule_text` and `diagnostic`, a
// RuntimeError its `diagnostic` and the `exchange_error` it passes on, a DeviceError the
// `transfer`, `tile` and `instruction_index` it names and its `detail`.

#include <pybind11/pybind11.h>

#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "vorelk/device.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_python {

namespace py = pybind11;

// Makes the exception classes and their Kind enumerations in the top-level module.
void bind_errors(py::module_& module);

[[noreturn]] void raise_error(const vorelk_exchange::ExchangeError& error);
[[noreturn]] void raise_error(const vorelk_runtime::RuntimeError& error);
[[noreturn]] void raise_error(const vorelk_device::DeviceError& error);

// Raises the error of a refused layout as a vorelk.RuntimeError that also carries where and why:
// its direction, binding, binding_name, region_slice, field, transfer and reason (the attributes
// every vorelk.RuntimeError has, None on the others), its str() the message, then ": " and the
// reason.
[[noreturn]] void raise_layout_refusal(const vorelk_runtime::HostLayoutFailure& failure);

// A runtime error held as a value (a field of a record) rather than raised: it reads as the
// vorelk.RuntimeError object that raising it would raise, and is given back as such an object or
// as its dict form, e.g. {"kind": "Exchange", "exchange_error": {"kind": "Count", "value": 0,
// "schedule_text": ""}} ({"kind": "Text", "message": ...} and {"kind": "Narrowing"} for the
// others). Conversions raise ConversionError.
py::object runtime_error_object(const vorelk_runtime::RuntimeError& error);
py::object runtime_error_plain(const vorelk_runtime::RuntimeError& error);
vorelk_runtime::RuntimeError runtime_error_from(py::handle value);

}  // namespace vorelk_python
