#pragma once

// The Python class of a record: read/write attributes with the C++ field names, construction from
// keyword arguments, from a dict of the same fields or from another record, ==, a repr that shows
// every field, to_dict(), and copies through the copy module.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "conversion_error.hpp"
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "tree.hpp"
#include "values.hpp"

namespace vorelk_python {

namespace py = pybind11;

// Python's NotImplemented, for comparisons with objects of another type.
inline py::object not_implemented() {
  return py::reinterpret_borrow<py::object>(Py_NotImplemented);
}

// The methods that records and sequences share: ==, repr, copies, and no hash (they are mutable).
// A sequence also equals any iterable of the same elements, e.g. a list: the iterable is
// converted before the sequence is looked at, since iterating it runs Python code. repr() and
// to_dict() hold the tree in use while they build Python objects from it.
template <class T, class Class>
void define_value_methods(Class& type) {
  type.def("__eq__", [](const Ref<T>& self, py::handle other) -> py::object {
    if (py::isinstance<Ref<T>>(other)) {
      return py::bool_(values_equal(self.get(), other.cast<const Ref<T>&>().get()));
    }
    if constexpr (!is_record<T>) {
      if (Value<T>::accepts(other)) {
        try {
          const T converted = Value<T>::from(other);
          return py::bool_(self.get() == converted);
        } catch (const ConversionError&) {
          return py::bool_(false);
        }
      }
    }
    return not_implemented();
  });
  type.attr("__hash__") = py::none();
  type.def("__repr__", [](const Ref<T>& self) {
    std::string text;
    reading(self, [&](const T& value) { Value<T>::repr(value, text); });
    return text;
  });
  type.def("__copy__", [](const Ref<T>& self) { return Ref<T>::owned(self.get()); });
  type.def("__deepcopy__",
           [](const Ref<T>& self, py::handle) { return Ref<T>::owned(self.get()); });
}

template <class T>
class RecordClass {
 public:
  RecordClass(py::handle scope, const char* name, const char* doc) : type_(scope, name, doc) {
    RecordInfo<T>::name = name;
    type_.def(py::init([](const py::args& arguments, const py::kwargs& fields) {
                return converting_from(RecordInfo<T>::name, [&] {
                  if (arguments.size() > 1) {
                    throw ConversionError(PyExc_TypeError,
                                          "takes at most one positional argument: a record of "
                                          "the same type or a dict of its fields");
                  }
                  T record = arguments.empty() ? Blank<T>::make() : Value<T>::from(arguments[0]);
                  set_fields(record, fields);
                  return Ref<T>::owned(std::move(record));
                });
              }),
              "From keyword arguments named as the fields, a dict of them, or another record of "
              "the same type (copied), or both: keywords replace what the first gives. Fields "
              "left out keep their default.");
    define_value_methods<T>(type_);
    type_.def(
        "to_dict",
        [](const Ref<T>& self) {
          return reading(self, [](const T& value) { return Value<T>::plain(value); });
        },
        "The record as plain data: dicts keyed by field name, lists, ints and strs, with "
        "enumerators by name. The constructor accepts it back.");
  }

  // Every field of T, as the record's table of fields names them (record_fields.hpp of its
  // module): one attribute per field, in the table's order.
  RecordClass& fields() {
    record_fields(std::type_identity<T>{}, [this](std::string_view name, auto T::*member) {
      // The table's names are string literals: data() is null-terminated.
      field(name.data(), member);
    });
    return *this;
  }

  py::class_<Ref<T>>& type() { return type_; }

 private:
  template <class F>
  void field(const char* name, F T::*member) {
    RecordInfo<T>::fields.push_back(record_field(name, member));
    const std::size_t index = RecordInfo<T>::fields.size() - 1;
    type_.def_property(
        name, [index](const Ref<T>& self) { return RecordInfo<T>::fields[index].view(self); },
        [index](const Ref<T>& self, py::handle value) {
          converting_from(RecordInfo<T>::name,
                          [&] { RecordInfo<T>::fields[index].assign(self, value); });
        });
  }

  py::class_<Ref<T>> type_;
};

}  // namespace vorelk_python
