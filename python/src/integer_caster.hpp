#pragma once

// Integer arguments and results of the module's functions. They convert as pybind11's own caster
// converts them (an int, a bool, an object with __index__, and with conversion allowed any number
// that int() takes; a value out of the type's range matches no overload), but for one thing: an
// exception raised by an object's __index__ is not swallowed into "incompatible function
// arguments". It comes out as a TypeError raised from it, the user's exception as its __cause__.
// Every source of the module includes this header with pybind11's, so all of them convert alike.

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <utility>

namespace vorelk_python {

template <class T>
class IntegerCaster {
 public:
  PYBIND11_TYPE_CASTER(T, pybind11::detail::const_name("int"));

  bool load(pybind11::handle source, bool convert) {
    if (!source || PyFloat_Check(source.ptr()) != 0) {
      return false;
    }
    pybind11::object number;
    if (PyLong_Check(source.ptr()) == 0) {
      if (PyIndex_Check(source.ptr()) != 0) {
        number = pybind11::reinterpret_steal<pybind11::object>(PyNumber_Index(source.ptr()));
        if (!number) {
          const std::string message = std::string("cannot take a ") +
                                      Py_TYPE(source.ptr())->tp_name +
                                      " as an integer: its __index__ raised";
          pybind11::raise_from(PyExc_TypeError, message.c_str());
          throw pybind11::error_already_set();
        }
      } else if (convert && PyNumber_Check(source.ptr()) != 0) {
        number = pybind11::reinterpret_steal<pybind11::object>(PyNumber_Long(source.ptr()));
        if (!number) {
          PyErr_Clear();
          return false;
        }
      } else {
        return false;
      }
      source = number;
    }
    // Read at the widest width of T's signedness, then narrowed to T: a value out of T's range is
    // no match, as is one out of that width's (PyLong_As* sets an error).
    const auto got = [&] {
      if constexpr (std::is_unsigned_v<T>) {
        return PyLong_AsUnsignedLongLong(source.ptr());
      } else {
        return PyLong_AsLongLong(source.ptr());
      }
    }();
    if (PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      return false;
    }
    if (!std::in_range<T>(got)) {
      return false;
    }
    value = static_cast<T>(got);
    return true;
  }

  static pybind11::handle cast(T source, pybind11::return_value_policy, pybind11::handle) {
    if constexpr (std::is_unsigned_v<T>) {
      return PyLong_FromUnsignedLongLong(source);
    } else {
      return PyLong_FromLongLong(source);
    }
  }
};

}  // namespace vorelk_python

namespace pybind11::detail {

#define VORELK_PYTHON_INTEGER_CASTER(Type) \
  template <>                              \
  class type_caster<Type> : public ::vorelk_python::IntegerCaster<Type> {};

VORELK_PYTHON_INTEGER_CASTER(signed char)
VORELK_PYTHON_INTEGER_CASTER(unsigned char)
VORELK_PYTHON_INTEGER_CASTER(short)
VORELK_PYTHON_INTEGER_CASTER(unsigned short)
VORELK_PYTHON_INTEGER_CASTER(int)
VORELK_PYTHON_INTEGER_CASTER(unsigned int)
VORELK_PYTHON_INTEGER_CASTER(long)
VORELK_PYTHON_INTEGER_CASTER(unsigned long)
VORELK_PYTHON_INTEGER_CASTER(long long)
VORELK_PYTHON_INTEGER_CASTER(unsigned long long)

#undef VORELK_PYTHON_INTEGER_CASTER

}  // namespace pybind11::detail
