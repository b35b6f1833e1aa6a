/*
 * Converts between Python objects and C++ values for the record bindings. Integers pass through
 * unsigned_from, which parses strings itself and takes other objects through Python's index
 * protocol. Failures of range or form are thrown as ConversionError, which the registered
 * translator turns into the Python exception it names.
 */
#include "values.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "conversion_error.hpp"
#include "sequence_class.hpp"
#include "text.hpp"

namespace vorelk_python {

namespace {

std::string out_of_range(const std::string& text, int bits) {
  return text + " is out of range of an unsigned " + std::to_string(bits) + "-bit integer";
}

// A decimal or 0x hex integer, as the graph files write them: digits only, no sign or space.
std::uint64_t parse_unsigned(const std::string& text, std::uint64_t max, int bits) {
  std::string_view digits = text;
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, status] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // An end short of the last character means trailing text, as in "12 ", and a bare "0x" leaves no
  // digits. An overflowing number still consumes its digits, so it passes here and gets the range
  // error below.
  if (digits.empty() || end != digits.data() + digits.size() ||
      status == std::errc::invalid_argument) {
    throw ConversionError(PyExc_ValueError,
                          "'" + text + "' is not an integer in decimal or 0x hex");
  }
  if (status == std::errc::result_out_of_range || value > max) {
    throw ConversionError(PyExc_OverflowError, out_of_range(text, bits));
  }
  return value;
}

}  // namespace

std::string type_name(py::handle value) {
  return str_text(py::type::handle_of(value).attr("__name__"));
}

std::uint64_t unsigned_from(py::handle value, std::uint64_t max, int bits) {
  if (py::isinstance<py::str>(value)) {
    return parse_unsigned(value.cast<std::string>(), max, bits);
  }
  // A bool is an int to Python, but True in a tile field is a mistake, not tile 1.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw ConversionError(PyExc_TypeError,
                          "expected an int or a string of one, got " + type_name(value));
  }
  // PyNumber_Index returns a new reference, which is taken over without another increment, or null
  // with the Python error already set.
  const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) {
    throw py::error_already_set();
  }
  const unsigned long long result = PyLong_AsUnsignedLongLong(number.ptr());
  // A negative or too large int returns the maximum value with an error set, so comparing with max
  // alone would miss it for 64 bits. The pending error is cleared because ConversionError replaces
  // it.
  if (PyErr_Occurred() != nullptr || result > max) {
    PyErr_Clear();
    throw ConversionError(PyExc_OverflowError, out_of_range(str_text(number), bits));
  }
  return result;
}

// Negative indices count from the end: for size 3, -1 gives 2, while -4 and 3 raise IndexError.
std::size_t sequence_position(Py_ssize_t index, std::size_t size) {
  const auto signed_size = static_cast<Py_ssize_t>(size);
  const Py_ssize_t position = index < 0 ? index + signed_size : index;
  if (position < 0 || position >= signed_size) {
    throw py::index_error("sequence index " + std::to_string(index) + " out of range for " +
                          std::to_string(size) + (size == 1 ? " element" : " elements"));
  }
  return static_cast<std::size_t>(position);
}

SliceIndices slice_indices(const py::slice& slice, std::size_t size) {
  Py_ssize_t start = 0;
  Py_ssize_t stop = 0;
  Py_ssize_t step = 0;
  if (PySlice_Unpack(slice.ptr(), &start, &stop, &step) != 0) {
    throw py::error_already_set();
  }
  // Clamps the bounds to the size and returns the element count, so stop is no longer needed:
  // [::-1] over 3 elements gives start 2, step -1, length 3.
  const Py_ssize_t length =
      PySlice_AdjustIndices(static_cast<Py_ssize_t>(size), &start, &stop, step);
  return SliceIndices{start, step, length};
}

void register_conversion_error() {
  // Any other exception leaves the rethrow uncaught, which lets pybind11 try its next translator.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) {
        std::rethrow_exception(raised);
      }
    } catch (const ConversionError& error) {
      PyErr_SetString(error.python_type(), error.message().c_str());
    }
  });
}

}  // namespace vorelk_python
