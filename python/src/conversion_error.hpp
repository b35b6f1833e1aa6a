#pragma once

// A Python value that does not convert into the C++ value a field or argument needs. It carries
// the Python exception type to raise and the path to the value that failed, so that the message
// names it the way the caller wrote it: "ExecutableGraph.host_inputs[0].slices[1].tile: 70000 is
// out of range of an unsigned 32-bit integer".

#include <Python.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace vorelk_python {

class ConversionError : public std::runtime_error {
 public:
  ConversionError(PyObject* python_type, const std::string& detail)
      : std::runtime_error(detail), python_type_(python_type), detail_(detail) {}

  // Prepends a step of the path: ".field" or "[index]".
  void enter(const std::string& step) { path_ = step + path_; }
  // Names the record (or sequence) that the path starts from; the outermost call names it last.
  void start_at(std::string root) { root_ = std::move(root); }

  PyObject* python_type() const { return python_type_; }
  std::string message() const {
    if (path_.empty() && root_.empty()) {
      return detail_;
    }
    // Without a root the path starts at a field: "tile: ...", not ".tile: ...".
    const bool bare_field = root_.empty() && path_.front() == '.';
    return root_ + path_.substr(bare_field ? 1 : 0) + ": " + detail_;
  }

 private:
  PyObject* python_type_;
  std::string detail_;
  std::string path_;
  std::string root_;
};

// Runs `convert`, letting `amend` add to a ConversionError it raises before it goes on.
template <class Amend, class Convert>
decltype(auto) amending(Amend&& amend, Convert&& convert) {
  try {
    return convert();
  } catch (ConversionError& error) {
    amend(error);
    throw;
  }
}

// Runs `convert`, adding `step` to the path of a ConversionError it raises.
template <class Convert>
decltype(auto) converting(const std::string& step, Convert&& convert) {
  return amending([&](ConversionError& error) { error.enter(step); }, convert);
}

// Runs `convert`, naming `root` as the start of the path of a ConversionError it raises.
template <class Convert>
decltype(auto) converting_from(const std::string& root, Convert&& convert) {
  return amending([&](ConversionError& error) { error.start_at(root); }, convert);
}

// Turns ConversionError into the Python exception it names.
void register_conversion_error();

}  // namespace vorelk_python
