#pragma once

// Every record that a Python object of this module shows lives in a tree of C++ values with one
// owner, an anchor: a record built from Python, or returned by the library, is the root of a tree
// of its own. A Python object holds a Ref: the anchor, and the way from the root to its value (a
// field of a record, an element of a sequence, an alternative of a variant), followed afresh on
// every access. Nothing is copied until the caller asks for a copy, no pointer into a sequence
// outlives the access that made it, and an object for the 5th transfer of a layout reads whatever
// is 5th now, raising IndexError once the sequence holds fewer.
//
// A call that reads a tree where it lies (an argument read without the GIL, or across Python code
// that it calls back: run_host_exchange's alter_program, an argument converted after it, a
// garbage collection's finalizers) holds a TreeUse of it for as long as it reads. Meanwhile
// nothing in the tree may change: every change through the module raises vorelk.InUseError, and a
// buffer view asked for then is read-only. A view that could write the tree and was made before
// the call starts makes the call read a copy instead (see TreeCaster).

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

#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)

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
  // nothing in the tree may be reallocated: see Ref::reshape. Of them, those that can write.
  std::size_t exports = 0;
  std::size_t writable_exports = 0;
  // Running calls that read the tree, and whether one writes it (tile memory that
  // execute_program runs against). Counted with the GIL held, by TreeUse.
  std::size_t readers = 0;
  bool written = false;

  [[nodiscard]] bool in_use() const { return readers != 0 || written; }
};

// Raises vorelk.InUseError: `what` cannot be done while a running call uses the object.
[[noreturn]] void raise_in_use(const std::string& what);

// A running call's use of a tree, from its start to its end. A reader shares the tree with other
// readers; a writer has it alone, and is refused while any other call uses it. Made and dropped
// with the GIL held.
class TreeUse {
 public:
  enum class Kind { Read, Write };

  TreeUse(std::shared_ptr<Anchor> anchor, Kind kind) : anchor_(std::move(anchor)), kind_(kind) {
    if (kind_ == Kind::Write) {
      if (anchor_->in_use()) {
        raise_in_use("a call cannot write this object: another running call uses it");
      }
      anchor_->written = true;
    } else {
      ++anchor_->readers;
    }
  }
  TreeUse(TreeUse&& other) noexcept : anchor_(std::move(other.anchor_)), kind_(other.kind_) {}
  TreeUse(const TreeUse&) = delete;
  TreeUse& operator=(const TreeUse&) = delete;
  TreeUse& operator=(TreeUse&&) = delete;
  ~TreeUse() {
    if (!anchor_) {
      return;
    }
    if (kind_ == Kind::Write) {
      anchor_->written = false;
    } else {
      --anchor_->readers;
    }
  }

 private:
  std::shared_ptr<Anchor> anchor_;
  Kind kind_;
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

  // The value, for a change in place (a number, a flag, a text of fixed storage). Raises
  // vorelk.InUseError while a running call uses the tree.
  T& change() const {
    if (anchor_->in_use()) {
      raise_in_use(
          "cannot change a record while a running call uses it (a call that released the GIL in "
          "another thread, or one calling back into Python); change it once the call returns");
    }
    return get();
  }

  // The value, for a change that may reallocate storage within it (resizing a sequence, replacing
  // a record that holds sequences). Raises BufferError while a buffer view into the tree is alive,
  // as resizing a bytearray does, and vorelk.InUseError as change() does.
  T& reshape() const {
    if (anchor_->exports != 0) {
      throw py::buffer_error(
          "cannot resize or replace storage while a buffer view (memoryview, numpy array) of "
          "words in the same record is alive");
    }
    return change();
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

// Runs read(value) with the tree held as a running call holds it: for code that builds Python
// objects from a value while it holds a reference into the tree, since making them may run Python
// code (an enumeration's class, a garbage collection's finalizers) and let other threads run.
template <class T, class Read>
decltype(auto) reading(const Ref<T>& ref, Read&& read) {
  const TreeUse use(ref.anchor(), TreeUse::Kind::Read);
  return read(std::as_const(ref.get()));
}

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
