#pragma once

// A runtime error as the value of a record's field (HostLayoutFailure.error): it reads as the
// vorelk.RuntimeError object that raising it would raise, not raised.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "errors.hpp"
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "text.hpp"
#include "tree.hpp"
#include "values.hpp"

namespace vorelk_python {

template <>
struct Value<vorelk_runtime::RuntimeError> {
  using Error = vorelk_runtime::RuntimeError;

  static py::object view(const Ref<Error>& ref) {
    return reading(ref, [](const Error& error) { return runtime_error_object(error); });
  }
  static Error from(py::handle value) { return runtime_error_from(value); }
  static py::object plain(const Error& error) { return runtime_error_plain(error); }
  static void repr(const Error& error, std::string& out) {
    out += repr_text(runtime_error_object(error));
  }
};

// A located refusal made from Python starts from an error of empty text: the C++ record has no
// default error.
template <>
struct Blank<vorelk_runtime::HostLayoutFailure> {
  static vorelk_runtime::HostLayoutFailure make() {
    return {vorelk_runtime::RuntimeError(std::string()),
            std::nullopt,
            std::nullopt,
            {},
            std::nullopt,
            vorelk_runtime::RegionSliceField::None,
            std::nullopt,
            {}};
  }
};

}  // namespace vorelk_python
