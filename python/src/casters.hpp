#pragma once

// Arguments and results of the library's functions. A record, sequence or variant argument is
// read where it lies in its tree, without a copy (or converted from a dict or an iterable), and
// its tree is held in use until the call returns: the arguments converted after it, the Python
// functions the call calls back and other threads may run meanwhile, and none of them may change
// what the call reads. Only when a writable buffer view of the tree is alive, which could change
// its words in any case, is the argument copied instead. A result becomes the root of a tree of
// its own, moved there, not copied. A std::expected result raises its error or gives its value.

#include <pybind11/pybind11.h>

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "conversion_error.hpp"
#include "enums.hpp"
#include "errors.hpp"
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "tree.hpp"
#include "values.hpp"

namespace vorelk_python {

namespace py = pybind11;

template <class T>
class TreeCaster {
 public:
  bool load(py::handle source, bool convert) {
    if (py::isinstance<Ref<T>>(source)) {
      const auto& ref = source.cast<const Ref<T>&>();
      if (ref.anchor()->writable_exports != 0) {
        converted_ = ref.get();
        value_ = &*converted_;
      } else {
        value_ = &ref.get();
        use_.emplace(ref.anchor(), TreeUse::Kind::Read);
      }
      return true;
    }
    if (!convert || !Value<T>::accepts(source)) {
      return false;
    }
    std::string root;
    if constexpr (is_record<T>) {
      root = RecordInfo<T>::name;
    }
    converted_ = converting_from(root, [&] { return Value<T>::from(source); });
    value_ = &*converted_;
    return true;
  }

  template <class U>
  static py::handle cast(U&& value, py::return_value_policy, py::handle) {
    return Value<T>::view(Ref<T>::owned(T(std::forward<U>(value)))).release();
  }

  template <class U>
  using cast_op_type = py::detail::cast_op_type<U>;
  operator T*() { return value_; }
  operator T&() { return *value_; }

 private:
  T* value_ = nullptr;
  std::optional<T> converted_;
  std::optional<TreeUse> use_;
};

}  // namespace vorelk_python

namespace pybind11::detail {

template <class T, class E>
class type_caster<std::expected<T, E>> {
 public:
  static constexpr auto name = make_caster<T>::name;

  template <class U>
  static handle cast(U&& result, return_value_policy policy, handle parent) {
    if (!result) {
      ::vorelk_python::raise_error(result.error());
    }
    return make_caster<T>::cast(std::forward<U>(result).value(), policy, parent);
  }
};

template <class E>
class type_caster<std::expected<void, E>> {
 public:
  static constexpr auto name = const_name("None");

  template <class U>
  static handle cast(U&& result, return_value_policy, handle) {
    if (!result) {
      ::vorelk_python::raise_error(result.error());
    }
    return none().release();
  }
};

}  // namespace pybind11::detail

// A record type with a Python class of its own; an argument of it may also be a dict.
#define VORELK_PYTHON_RECORD(Type, NAME)        \
  namespace vorelk_python {                     \
  template <>                                   \
  inline constexpr bool is_record<Type> = true; \
  }                                             \
  VORELK_PYTHON_TREE(Type, NAME)

// A sequence or variant type that arguments and results take through its tree.
#define VORELK_PYTHON_TREE(Type, NAME) \
  VORELK_PYTHON_CASTER(Type, ::vorelk_python::TreeCaster<Type>, NAME)
