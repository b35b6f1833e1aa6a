#pragma once

// C++ enumerations as Python enum.IntEnum classes with the C++ enumerator names and values, as
// the tables of names of the libraries (record_fields.hpp of each) give them. The tables of
// fields, which RecordClass reads, come in with them.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "conversion_error.hpp"
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "text.hpp"
#include "vorelk/compiler/record_fields.hpp"
#include "vorelk/device/record_fields.hpp"
#include "vorelk/exchange/record_fields.hpp"
#include "vorelk/package/record_fields.hpp"
#include "vorelk/runtime/record_fields.hpp"

namespace vorelk_python {

namespace py = pybind11;

// The Python class of enumeration E, made once by bind_enum and kept for the life of the process
// (a class object that outlives the interpreter's teardown must not be released after it).
template <class E>
struct EnumClass {
  static inline PyObject* object = nullptr;
};

template <class E>
py::object enum_member(E value) {
  const auto number = static_cast<std::underlying_type_t<E>>(value);
  auto type = py::reinterpret_borrow<py::object>(EnumClass<E>::object);
  try {
    return type(number);
  } catch (const py::error_already_set&) {
    // A value without an enumerator (none of the library's results has one) stays a number.
    return py::int_(number);
  }
}

// A member of E's class, or the name of one of its enumerators.
template <class E>
E enum_from(py::handle value) {
  auto type = py::reinterpret_borrow<py::object>(EnumClass<E>::object);
  if (py::isinstance<py::str>(value)) {
    auto members = type.attr("__members__");
    if (!members.contains(value)) {
      throw ConversionError(PyExc_ValueError, "no enumerator " + repr_text(value) + " in " +
                                                  str_text(type.attr("__name__")));
    }
    value = members[value];
  }
  if (!py::isinstance(value, type)) {
    throw ConversionError(PyExc_TypeError, "expected a " + str_text(type.attr("__name__")) +
                                               " or the name of one, got " + repr_text(value));
  }
  return static_cast<E>(value.cast<std::underlying_type_t<E>>());
}

// The Python name of an enumerator: its C++ name, with a "_" after one that is a keyword of
// Python ("None" is None_ there).
inline std::string python_enumerator_name(std::string_view name) {
  std::string python_name(name);
  if (py::module_::import("keyword").attr("iskeyword")(python_name).cast<bool>()) {
    python_name += "_";
  }
  return python_name;
}

// Makes the class of E as `name` in `scope` (qualified as `qualname` when it is nested in a class,
// e.g. "ExchangeError.Kind") and returns it. Its enumerators are those of E's table of names
// (record_fields.hpp of its module), in the table's order.
template <class E>
py::object bind_enum(py::handle scope, const char* module_name, const char* name,
                     const char* qualname = nullptr) {
  py::list members;
  for (const auto& [value, member_name] : enumerator_names(std::type_identity<E>{})) {
    members.append(py::make_tuple(python_enumerator_name(member_name),
                                  static_cast<std::underlying_type_t<E>>(value)));
  }
  auto type = py::module_::import("enum").attr("IntEnum")(
      name, members, py::arg("module") = module_name,
      py::arg("qualname") = qualname != nullptr ? qualname : name);
  EnumClass<E>::object = type.inc_ref().ptr();
  scope.attr(name) = type;
  return type;
}

// Arguments and results of type E convert through its class.
template <class E>
class EnumCaster {
 public:
  bool load(py::handle source, bool) {
    if (!py::isinstance(source, EnumClass<E>::object)) {
      return false;
    }
    value_ = enum_from<E>(source);
    return true;
  }
  static py::handle cast(E value, py::return_value_policy, py::handle) {
    return enum_member(value).release();
  }

  template <class T>
  using cast_op_type = py::detail::cast_op_type<T>;
  operator E*() { return &value_; }
  operator E&() { return value_; }

 private:
  E value_{};
};

}  // namespace vorelk_python

// Arguments and results of enumeration Type convert through its Python class, named NAME in
// signatures.
#define VORELK_PYTHON_ENUM(Type, NAME) \
  VORELK_PYTHON_CASTER(Type, ::vorelk_python::EnumCaster<Type>, NAME)

// Makes `Caster` the converter of Type, named NAME in signatures.
#define VORELK_PYTHON_CASTER(Type, Caster, NAME)   \
  namespace pybind11::detail {                     \
  template <>                                      \
  class type_caster<Type> : public Caster {        \
   public:                                         \
    static constexpr auto name = const_name(NAME); \
  };                                               \
  }
