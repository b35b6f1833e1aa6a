#pragma once

// Every record that a Python object of this module shows lives in a tree of C++ values with one
// owner, an anchor: a record built from Python, or returned by the library, is the root of a tree
// of its own. A Python object holds a Ref: the anchor, and the way from the root to its value (a
// field of a record, an element of a sequence, an alternative of a variant), followed afresh on
// every access. Nothing is copied until the caller asks for a copy, no pointer into a sequence
// outlives the access that made it, and an object for the 5th transfer of a layout reads whatever
// is 5th now, raising IndexError once the sequence holds fewer.

#include <pybind11/pybind11.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorelk_python {

namespace py = pybind11;

// The owner of one tree.
class Anchor {
 public:
  Anchor() = default;
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  virtual ~Anchor() = default;

  // Live buffer views (memoryview, numpy arrays) into storage of the tree. While there are any,
  // nothing in the tree may be reallocated: see Ref::reshape.
  std::size_t exports = 0;
};

template <class T>
class Owner final : public Anchor {
 public:
  explicit Owner(T root) : value(std::move(root)) {}
  T value;
};

template <class T>
class Ref {
 public:
  using Resolve = std::function<T*()>;

  Ref(std::shared_ptr<Anchor> anchor, Resolve resolve)
      : anchor_(std::move(anchor)), resolve_(std::move(resolve)) {}

  // A new tree whose root is `value`.
  static Ref owned(T value) {
    auto owner = std::make_shared<Owner<T>>(std::move(value));
    T* root = &owner->value;
    return Ref(std::move(owner), [root] { return root; });
  }

  // The value as it is now; raises IndexError when an element on the way is gone.
  T& get() const { return *resolve_(); }

  // The value, for a change that may reallocate storage within it (resizing a sequence, replacing
  // a record that holds sequences). Raises BufferError while a buffer view into the tree is alive,
  // as resizing a bytearray does.
  T& reshape() const {
    if (anchor_->exports != 0) {
      throw py::buffer_error(
          "cannot resize or replace storage while a buffer view (memoryview, numpy array) of "
          "words in the same record is alive");
    }
    return get();
  }

  // Record is T, named apart so that a Ref of a bool or a number is a type: its pointer to a
  // member is formed only where member() is called.
  template <class F, class Record>
  Ref<F> member(F Record::*field) const {
    static_assert(std::same_as<Record, T>);
    return Ref<F>(anchor_, [parent = *this, field] { return &(parent.get().*field); });
  }

  const std::shared_ptr<Anchor>& anchor() const { return anchor_; }

 private:
  std::shared_ptr<Anchor> anchor_;
  Resolve resolve_;
};

// The element at `index` of a sequence, wherever the sequence's storage lies at each access.
template <class E>
Ref<E> element(const Ref<std::vector<E>>& sequence, std::size_t index) {
  return Ref<E>(sequence.anchor(), [sequence, index] {
    auto& items = sequence.get();
    if (index >= items.size()) {
      throw py::index_error("element " + std::to_string(index) +
                            " no longer exists: its sequence holds " +
                            std::to_string(items.size()));
    }
    return &items[index];
  });
}

// The alternative A of a variant, as long as the variant holds it.
template <class A, class... Alternatives>
Ref<A> alternative(const Ref<std::variant<Alternatives...>>& variant, const char* name) {
  return Ref<A>(variant.anchor(), [variant, name] {
    auto* held = std::get_if<A>(&variant.get());
    if (held == nullptr) {
      throw py::type_error(std::string("the value no longer holds a ") + name);
    }
    return held;
  });
}

// The value an optional holds, as long as it holds one.
template <class T>
Ref<T> held_value(const Ref<std::optional<T>>& optional) {
  return Ref<T>(optional.anchor(), [optional] {
    auto& held = optional.get();
    if (!held) {
      throw py::value_error("the optional value is no longer set");
    }
    return &*held;
  });
}

}  // namespace vorelk_python
