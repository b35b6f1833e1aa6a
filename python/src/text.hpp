#pragma once

// Texts of Python objects, for messages.

#include <pybind11/pybind11.h>

#include <string>

#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)

namespace vorelk_python {

inline std::string str_text(pybind11::handle value) {
  return pybind11::str(value).cast<std::string>();
}

inline std::string repr_text(pybind11::handle value) {
  return pybind11::repr(value).cast<std::string>();
}

}  // namespace vorelk_python
