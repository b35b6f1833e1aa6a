#pragma once

// The Python class of a sequence field: a mutable sequence over the C++ vector where it lies, with
// len, indexing and slicing (a slice is a copy), assignment and deletion of items and slices,
// append, extend, insert, pop and clear. An element that is a record is an object over the
// element's place in the vector, made when it is read. A sequence of numbers also exposes its
// storage through the buffer protocol: memoryview(seq) and numpy.asarray(seq) alias it.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "buffer_request.hpp"
#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "record_class.hpp"
#include "tree.hpp"
#include "values.hpp"

namespace vorelk_python {

namespace py = pybind11;

// A position in a sequence of `size` elements from a Python index, which may count from the end;
// raises IndexError outside the sequence.
std::size_t sequence_position(Py_ssize_t index, std::size_t size);

// The elements a slice selects in a sequence of `size`: start, start + step, ... (length of them).
struct SliceIndices {
  Py_ssize_t start;
  Py_ssize_t step;
  Py_ssize_t length;
};
SliceIndices slice_indices(const py::slice& slice, std::size_t size);

// Counts the buffer views of a class that pybind11 gave the buffer protocol, in the anchor of the
// viewed sequence, so that nothing reallocates the storage under a live view, and those of them
// that can write, which a call copies its argument for. A writable view is refused while a
// running call uses the tree.
template <class Sequence>
void count_buffer_views(py::handle type);

template <class E>
class SequenceClass {
 public:
  using Sequence = std::vector<E>;

  SequenceClass(py::handle scope, const char* name, const char* doc)
      : type_(make_type(scope, name, doc)) {
    type_.def(py::init([](py::handle items) {
                return Ref<Sequence>::owned(Value<Sequence>::from(items));
              }),
              py::arg("items") = py::tuple());
    define_value_methods<Sequence>(type_);
    type_.def("__len__", [](const Ref<Sequence>& self) { return self.get().size(); });
    type_.def("__getitem__", [](const Ref<Sequence>& self, Py_ssize_t index) {
      return item(self, sequence_position(index, self.get().size()));
    });
    type_.def("__getitem__", [](const Ref<Sequence>& self, const py::slice& slice) {
      const auto& items = self.get();
      Sequence copy;
      for_each_in(slice, items.size(), [&](std::size_t i) { copy.push_back(items[i]); });
      return Ref<Sequence>::owned(std::move(copy));
    });
    type_.def("__setitem__", [](const Ref<Sequence>& self, Py_ssize_t index, py::handle value) {
      E converted = Value<E>::from(value);
      auto& items = holds_storage<E> ? self.reshape() : self.change();
      items[sequence_position(index, items.size())] = std::move(converted);
    });
    type_.def("__setitem__",
              [](const Ref<Sequence>& self, const py::slice& slice, py::handle values) {
                assign_slice(self, slice, Value<Sequence>::from(values));
              });
    type_.def("__delitem__", [](const Ref<Sequence>& self, Py_ssize_t index) {
      auto& items = self.reshape();
      items.erase(items.begin() +
                  static_cast<std::ptrdiff_t>(sequence_position(index, items.size())));
    });
    type_.def("__delitem__", [](const Ref<Sequence>& self, const py::slice& slice) {
      auto& items = self.reshape();
      std::vector<bool> doomed(items.size());
      for_each_in(slice, items.size(), [&](std::size_t i) { doomed[i] = true; });
      std::size_t kept = 0;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!doomed[i]) {
          items[kept++] = std::move(items[i]);
        }
      }
      items.resize(kept);
    });
    type_.def("append", [](const Ref<Sequence>& self, py::handle value) {
      E converted = Value<E>::from(value);
      self.reshape().push_back(std::move(converted));
    });
    type_.def("extend", [](const Ref<Sequence>& self, py::handle values) {
      Sequence converted = Value<Sequence>::from(values);
      auto& items = self.reshape();
      items.insert(items.end(), std::make_move_iterator(converted.begin()),
                   std::make_move_iterator(converted.end()));
    });
    type_.def("insert", [](const Ref<Sequence>& self, Py_ssize_t index, py::handle value) {
      E converted = Value<E>::from(value);
      auto& items = self.reshape();
      // As list.insert: an index past either end inserts at that end.
      const auto size = static_cast<Py_ssize_t>(items.size());
      const auto at = index < 0 ? std::max<Py_ssize_t>(index + size, 0) : std::min(index, size);
      items.insert(items.begin() + at, std::move(converted));
    });
    type_.def(
        "pop",
        [](const Ref<Sequence>& self, Py_ssize_t index) {
          auto& items = self.reshape();
          const auto at = static_cast<std::ptrdiff_t>(sequence_position(index, items.size()));
          E value = std::move(items[static_cast<std::size_t>(at)]);
          items.erase(items.begin() + at);
          return detached(std::move(value));
        },
        py::arg("index") = -1);
    type_.def("clear", [](const Ref<Sequence>& self) { self.reshape().clear(); });
    type_.def(
        "to_list",
        [](const Ref<Sequence>& self) {
          return reading(self, [](const Sequence& items) { return Value<Sequence>::plain(items); });
        },
        "The elements as a list of plain data, as to_dict() gives for records.");
    py::module_::import("collections.abc").attr("MutableSequence").attr("register")(type_);
    if constexpr (std::is_arithmetic_v<E>) {
      // A view asked for while a running call reads the words is read-only.
      type_.def_buffer([](const Ref<Sequence>& self) {
        auto& items = self.get();
        static E none{};
        return py::buffer_info(items.empty() ? &none : items.data(),
                               static_cast<py::ssize_t>(items.size()), self.anchor()->in_use());
      });
      count_buffer_views<Sequence>(type_);
    }
  }

 private:
  static py::class_<Ref<Sequence>> make_type(py::handle scope, const char* name, const char* doc) {
    if constexpr (std::is_arithmetic_v<E>) {
      return py::class_<Ref<Sequence>>(scope, name, doc, py::buffer_protocol());
    } else {
      return py::class_<Ref<Sequence>>(scope, name, doc);
    }
  }

  // Element i as Python shows it: a number or text read now, or an object over its place.
  static py::object item(const Ref<Sequence>& self, std::size_t i) {
    if constexpr (scalar<E>) {
      return Value<E>::read(self.get()[i]);
    } else {
      return Value<E>::view(element(self, i));
    }
  }

  // A value taken out of the sequence, as an object of its own.
  static py::object detached(E value) {
    if constexpr (scalar<E>) {
      return Value<E>::read(value);
    } else {
      return Value<E>::view(Ref<E>::owned(std::move(value)));
    }
  }

  template <class Visit>
  static void for_each_in(const py::slice& slice, std::size_t size, Visit&& visit) {
    const auto selected = slice_indices(slice, size);
    for (Py_ssize_t k = 0, i = selected.start; k < selected.length; ++k, i += selected.step) {
      visit(static_cast<std::size_t>(i));
    }
  }

  // As for a list: a slice of step 1 is replaced by any number of values; an extended slice takes
  // exactly as many values as it selects.
  static void assign_slice(const Ref<Sequence>& self, const py::slice& slice, Sequence values) {
    const auto selected = slice_indices(slice, self.get().size());
    if (selected.step == 1) {
      auto& items = self.reshape();
      const auto first = items.begin() + selected.start;
      items.insert(items.erase(first, first + selected.length),
                   std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
      return;
    }
    if (static_cast<std::size_t>(selected.length) != values.size()) {
      throw py::value_error("attempt to assign a sequence of size " +
                            std::to_string(values.size()) + " to an extended slice of size " +
                            std::to_string(selected.length));
    }
    auto& items = holds_storage<E> ? self.reshape() : self.change();
    Py_ssize_t i = selected.start;
    for (auto& value : values) {
      items[static_cast<std::size_t>(i)] = std::move(value);
      i += selected.step;
    }
  }

  py::class_<Ref<Sequence>> type_;
};

template <class Sequence>
void count_buffer_views(py::handle type) {
  auto* heap_type = reinterpret_cast<PyHeapTypeObject*>(type.ptr());
  heap_type->as_buffer.bf_getbuffer = [](PyObject* object, Py_buffer* view, int flags) -> int {
    return answer_buffer_request(view, [&] {
      auto anchor = py::handle(object).cast<const Ref<Sequence>&>().anchor();
      if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE && anchor->in_use()) {
        raise_in_use(
            "cannot give a writable buffer view of words that a running call uses; a read-only "
            "view can be had");
      }
      const int status = py::detail::pybind11_getbuffer(object, view, flags);
      if (status == 0) {
        ++anchor->exports;
        anchor->writable_exports += view->readonly == 0 ? 1U : 0U;
      }
      return status;
    });
  };
  heap_type->as_buffer.bf_releasebuffer = [](PyObject* object, Py_buffer* view) {
    auto& anchor = *py::handle(object).cast<const Ref<Sequence>&>().anchor();
    --anchor.exports;
    anchor.writable_exports -= view->readonly == 0 ? 1U : 0U;
    py::detail::pybind11_releasebuffer(object, view);
  };
}

}  // namespace vorelk_python
