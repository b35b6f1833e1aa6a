#pragma once

// How each kind of C++ value in a record meets Python. For a type T, Value<T> gives
//   view(ref)        what reading it gives: a number, a text or an enum member, or for records,
//                    sequences and variants an object over the tree (no copy)
//   from(object)     a C++ value from any Python form that T accepts (raises ConversionError)
//   plain(value)     plain Python data, as to_dict() gives: dicts, lists, ints, strs, with
//                    enumerators by name (the form of the tool's JSON files)
//   repr(value, out) appends the text that repr() shows
// Integers accept an int (or any object with __index__, e.g. numpy's) or a string in decimal or
// 0x hex, as the graph files write them; enumerations a member or its name; records another
// record of the type or a dict of fields; sequences any iterable; variants a record of one
// alternative or a dict {"Alternative": {...}}.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "conversion_error.hpp"
#include "enums.hpp"
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "text.hpp"
#include "tree.hpp"

namespace vorelk_python {

namespace py = pybind11;

template <class T>
struct Value;

// Records with a Python class of their own; each is listed once in bound_types.hpp.
template <class T>
inline constexpr bool is_record = false;

// The value a record starts from before the fields given are set: T{}, unless the record has a
// member without a default, when a specialization says what it starts as.
template <class T>
struct Blank {
  static T make() { return T{}; }
};

// ---- Scalars ------------------------------------------------------------------------------

// An unsigned integer of `bits` bits from an int-like object or a decimal or 0x hex string.
std::uint64_t unsigned_from(py::handle value, std::uint64_t max, int bits);
std::string type_name(py::handle value);

template <std::unsigned_integral T>
struct Value<T> {
  static py::object read(T value) { return py::int_(value); }
  static py::object view(const Ref<T>& ref) { return read(ref.get()); }
  static T from(py::handle value) {
    return static_cast<T>(
        unsigned_from(value, std::numeric_limits<T>::max(), std::numeric_limits<T>::digits));
  }
  static py::object plain(T value) { return read(value); }
  static void repr(T value, std::string& out) { out += std::to_string(value); }
};

template <class E>
requires std::is_enum_v<E>
struct Value<E> {
  static py::object read(E value) { return enum_member(value); }
  static py::object view(const Ref<E>& ref) { return read(ref.get()); }
  static E from(py::handle value) { return enum_from<E>(value); }
  static py::object plain(E value) {
    auto member = read(value);
    return py::hasattr(member, "name") ? py::object(member.attr("name")) : member;
  }
  // "HostDirection.ToHost" or "Damage.Kind.BytesDiffer", as the enumerator is written in Python.
  static void repr(E value, std::string& out) {
    auto member = read(value);
    out += py::hasattr(member, "name")
               ? str_text(py::type::handle_of(member).attr("__qualname__")) + "." +
                     str_text(member.attr("name"))
               : str_text(member);
  }
};

template <>
struct Value<std::string> {
  static py::object read(const std::string& value) { return py::str(value); }
  static py::object view(const Ref<std::string>& ref) { return read(ref.get()); }
  static std::string from(py::handle value) {
    if (!py::isinstance<py::str>(value)) {
      throw ConversionError(PyExc_TypeError, "expected a str, got " + type_name(value));
    }
    return value.cast<std::string>();
  }
  static py::object plain(const std::string& value) { return read(value); }
  static void repr(const std::string& value, std::string& out) { out += repr_text(read(value)); }
};

// A bool field takes True or False only: 1 is not a flag.
template <>
struct Value<bool> {
  static py::object read(bool value) { return py::bool_(value); }
  static py::object view(const Ref<bool>& ref) { return read(ref.get()); }
  static bool from(py::handle value) {
    if (!PyBool_Check(value.ptr())) {
      throw ConversionError(PyExc_TypeError, "expected a bool, got " + type_name(value));
    }
    return value.ptr() == Py_True;
  }
  static py::object plain(bool value) { return read(value); }
  static void repr(bool value, std::string& out) { out += value ? "True" : "False"; }
};

template <class T>
concept scalar = requires(const T& value) {
  Value<T>::read(value);
};

// Whether replacing a T may reallocate storage that a buffer view could point into.
template <class T>
inline constexpr bool holds_storage = !std::is_trivially_copyable_v<T>;

// ---- Records ------------------------------------------------------------------------------

// One field of record T, made by record_field.
template <class T>
struct Field {
  std::string name;
  std::function<bool(const T&, const T&)> equal;
  std::function<py::object(const Ref<T>&)> view;
  std::function<void(T&, py::handle)> set;  // converts, then assigns
  // Converts, then assigns into the value as it is after the conversion, which may run Python
  // code; refuses a change while a running call uses the tree, and one that could reallocate
  // storage while a buffer view is alive.
  std::function<void(const Ref<T>&, py::handle)> assign;
  bool holds_storage;  // replacing it may reallocate storage within it
  std::function<py::object(const T&)> plain;
  std::function<void(const T&, std::string&)> repr;
};

// The Python name and the fields of record T, in declaration order; filled by RecordClass<T>.
template <class T>
struct RecordInfo {
  static inline std::string name;
  static inline std::vector<Field<T>> fields;
};

// Whether two values are equal: by their ==, or field by field for a record that has none.
template <class T>
bool values_equal(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    static_assert(is_record<T>, "only a record without == is compared field by field");
    return std::ranges::all_of(RecordInfo<T>::fields,
                               [&](const Field<T>& field) { return field.equal(a, b); });
  }
}

template <class T, class F>
Field<T> record_field(const char* name, F T::*member) {
  return Field<T>{
      name,
      [member](const T& a, const T& b) { return values_equal(a.*member, b.*member); },
      [member](const Ref<T>& self) {
        if constexpr (scalar<F>) {
          return Value<F>::read(self.get().*member);
        } else {
          return Value<F>::view(self.member(member));
        }
      },
      [member, name](T& target, py::handle value) {
        target.*member = converting(std::string(".") + name, [&] { return Value<F>::from(value); });
      },
      [member, name](const Ref<T>& self, py::handle value) {
        F converted = converting(std::string(".") + name, [&] { return Value<F>::from(value); });
        (holds_storage<F> ? self.reshape() : self.change()).*member = std::move(converted);
      },
      holds_storage<F>,
      [member](const T& value) { return Value<F>::plain(value.*member); },
      [member](const T& value, std::string& out) { Value<F>::repr(value.*member, out); },
  };
}

// Sets the fields named by the keys of `fields` (a dict); a key that names no field is refused.
// Each key and value is held while it converts: a dict lends them, and converting runs Python
// code (an __index__, a str's __eq__) that may take them out of the dict.
template <class T>
void set_fields(T& target, py::handle fields) {
  for (auto [lent_key, lent_value] : py::reinterpret_borrow<py::dict>(fields)) {
    const auto key = py::reinterpret_borrow<py::object>(lent_key);
    const auto value = py::reinterpret_borrow<py::object>(lent_value);
    const auto name = str_text(key);
    bool known = false;
    for (const auto& field : RecordInfo<T>::fields) {
      if (field.name == name) {
        field.set(target, value);
        known = true;
        break;
      }
    }
    if (!known) {
      ConversionError error(PyExc_TypeError, "no such field");
      error.enter("." + name);
      throw error;
    }
  }
}

template <class T>
requires is_record<T>
struct Value<T> {
  static py::object view(const Ref<T>& ref) { return py::cast(ref); }
  static bool accepts(py::handle value) {
    return py::isinstance<Ref<T>>(value) || py::isinstance<py::dict>(value);
  }
  static T from(py::handle value) {
    if (py::isinstance<Ref<T>>(value)) {
      return value.cast<const Ref<T>&>().get();
    }
    if (!py::isinstance<py::dict>(value)) {
      throw ConversionError(PyExc_TypeError, "expected a " + RecordInfo<T>::name +
                                                 " or a dict of its fields, got " +
                                                 type_name(value));
    }
    T record = Blank<T>::make();
    set_fields(record, value);
    return record;
  }
  static py::object plain(const T& value) {
    py::dict fields;
    for (const auto& field : RecordInfo<T>::fields) {
      fields[py::str(field.name)] = field.plain(value);
    }
    return fields;
  }
  static void repr(const T& value, std::string& out) {
    out += RecordInfo<T>::name + "(";
    const char* separator = "";
    for (const auto& field : RecordInfo<T>::fields) {
      out += separator + field.name + "=";
      field.repr(value, out);
      separator = ", ";
    }
    out += ")";
  }
};

// ---- Sequences ----------------------------------------------------------------------------

// repr() shows this many elements of a sequence, then how many more there are.
inline constexpr std::size_t REPR_ELEMENTS = 8;

template <class E>
struct Value<std::vector<E>> {
  using Sequence = std::vector<E>;

  static py::object view(const Ref<Sequence>& ref) { return py::cast(ref); }
  static bool accepts(py::handle value) {
    return py::isinstance<Ref<Sequence>>(value) ||
           (py::isinstance<py::iterable>(value) && !py::isinstance<py::str>(value) &&
            !py::isinstance<py::dict>(value));
  }
  static Sequence from(py::handle value) {
    if (py::isinstance<Ref<Sequence>>(value)) {
      return value.cast<const Ref<Sequence>&>().get();
    }
    if (!accepts(value)) {
      throw ConversionError(PyExc_TypeError, "expected an iterable, got " + type_name(value));
    }
    Sequence items;
    if (py::hasattr(value, "__len__")) {
      items.reserve(py::len(value));
    }
    for (auto item : value) {
      items.push_back(converting("[" + std::to_string(items.size()) + "]",
                                 [&] { return Value<E>::from(item); }));
    }
    return items;
  }
  static py::object plain(const Sequence& items) {
    py::list list(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      list[i] = Value<E>::plain(items[i]);
    }
    return list;
  }
  static void repr(const Sequence& items, std::string& out) {
    out += "[";
    for (std::size_t i = 0; i < items.size() && i < REPR_ELEMENTS; ++i) {
      out += i == 0 ? "" : ", ";
      Value<E>::repr(items[i], out);
    }
    if (items.size() > REPR_ELEMENTS) {
      out += ", ... " + std::to_string(items.size() - REPR_ELEMENTS) + " more";
    }
    out += "]";
  }
};

// ---- Optional values ----------------------------------------------------------------------

// An empty optional reads as None, and None empties it.
template <class T>
struct Value<std::optional<T>> {
  using Optional = std::optional<T>;

  static py::object view(const Ref<Optional>& ref) {
    if (!ref.get()) {
      return py::none();
    }
    if constexpr (scalar<T>) {
      return Value<T>::read(*ref.get());
    } else {
      return Value<T>::view(held_value(ref));
    }
  }
  static Optional from(py::handle value) {
    if (value.is_none()) {
      return std::nullopt;
    }
    return Value<T>::from(value);
  }
  static py::object plain(const Optional& value) {
    return value ? Value<T>::plain(*value) : py::object(py::none());
  }
  static void repr(const Optional& value, std::string& out) {
    if (value) {
      Value<T>::repr(*value, out);
    } else {
      out += "None";
    }
  }
};

// ---- Fixed-size arrays ---------------------------------------------------------------------

// An array reads as a list that is a copy: assign a whole iterable of its length to change it.
template <class E, std::size_t N>
struct Value<std::array<E, N>> {
  using Array = std::array<E, N>;

  static py::object view(const Ref<Array>& ref) {
    return reading(ref, [](const Array& array) { return plain(array); });
  }
  static Array from(py::handle value) {
    const auto items = Value<std::vector<E>>::from(value);
    if (items.size() != N) {
      throw ConversionError(PyExc_ValueError, "expected " + std::to_string(N) + " elements, got " +
                                                  std::to_string(items.size()));
    }
    Array array{};
    std::ranges::copy(items, array.begin());
    return array;
  }
  static py::object plain(const Array& array) {
    py::list list(N);
    for (std::size_t i = 0; i < N; ++i) {
      list[i] = Value<E>::plain(array[i]);
    }
    return list;
  }
  static void repr(const Array& array, std::string& out) { out += repr_text(plain(array)); }
};

// ---- Variants -----------------------------------------------------------------------------

// A variant shows as the record of the alternative it holds; its plain form names the
// alternative: {"Exchange": {"transfers": [...]}}.
template <class... A>
struct Value<std::variant<A...>> {
  using Variant = std::variant<A...>;

  static py::object view(const Ref<Variant>& ref) {
    return std::visit(
        [&]<class Held>(const Held&) {
          return py::cast(alternative<Held>(ref, RecordInfo<Held>::name.c_str()));
        },
        ref.get());
  }
  static bool accepts(py::handle value) {
    return (py::isinstance<Ref<A>>(value) || ...) || py::isinstance<py::dict>(value);
  }
  static Variant from(py::handle value) {
    std::optional<Variant> result;
    (try_alternative<A>(value, result) || ...);
    if (!result) {
      std::string names;
      ((names += (names.empty() ? "" : " or ") + RecordInfo<A>::name), ...);
      throw ConversionError(PyExc_TypeError, "expected a record of " + names +
                                                 ", or a dict with one of those names as its "
                                                 "only key, got " +
                                                 type_name(value));
    }
    return *std::move(result);
  }
  static py::object plain(const Variant& value) {
    return std::visit(
        []<class Held>(const Held& held) {
          py::dict named;
          named[py::str(RecordInfo<Held>::name)] = Value<Held>::plain(held);
          return py::object(named);
        },
        value);
  }
  static void repr(const Variant& value, std::string& out) {
    std::visit([&]<class Held>(const Held& held) { Value<Held>::repr(held, out); }, value);
  }

 private:
  template <class Alternative>
  static bool try_alternative(py::handle value, std::optional<Variant>& result) {
    if (py::isinstance<Ref<Alternative>>(value)) {
      result = value.cast<const Ref<Alternative>&>().get();
    } else if (py::isinstance<py::dict>(value) && py::len(value) == 1 &&
               py::reinterpret_borrow<py::dict>(value).contains(RecordInfo<Alternative>::name)) {
      const auto& name = RecordInfo<Alternative>::name;
      result = converting("." + name, [&] {
        return Value<Alternative>::from(py::reinterpret_borrow<py::dict>(value)[name.c_str()]);
      });
    }
    return result.has_value();
  }
};

// ---- Maps ---------------------------------------------------------------------------------

// A map reads as a dict that is a copy: assign a whole dict to change it.
template <class K, class V>
struct Value<std::map<K, V>> {
  using Map = std::map<K, V>;

  static py::object view(const Ref<Map>& ref) {
    return reading(ref, [](const Map& map) { return plain(map); });
  }
  static Map from(py::handle value) {
    if (!py::isinstance<py::dict>(value)) {
      throw ConversionError(PyExc_TypeError, "expected a dict, got " + type_name(value));
    }
    Map map;
    for (auto [lent_key, lent_item] : py::reinterpret_borrow<py::dict>(value)) {
      // Held while they convert, as in set_fields.
      const auto key = py::reinterpret_borrow<py::object>(lent_key);
      const auto item = py::reinterpret_borrow<py::object>(lent_item);
      const auto step = "[" + repr_text(key) + "]";
      map.insert_or_assign(converting(step, [&] { return Value<K>::from(key); }),
                           converting(step, [&] { return Value<V>::from(item); }));
    }
    return map;
  }
  static py::object plain(const Map& map) {
    py::dict dict;
    for (const auto& [key, item] : map) {
      dict[Value<K>::plain(key)] = Value<V>::plain(item);
    }
    return dict;
  }
  static void repr(const Map& map, std::string& out) { out += repr_text(plain(map)); }
};

}  // namespace vorelk_python
