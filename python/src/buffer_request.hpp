#pragma once

// How a buffer hook of the module refuses a view: the protocol wants the Python error set, the
// view's object cleared and -1 returned, never a C++ exception out of the hook.

#include <pybind11/pybind11.h>

namespace vorelk_python {

// Answers a request for a buffer view through `answer`, which returns pybind11's status and
// throws a Python error to refuse the view.
template <class Answer>
int answer_buffer_request(Py_buffer* view, Answer&& answer) {
  try {
    return answer();
  } catch (pybind11::error_already_set& error) {
    error.restore();
  } catch (pybind11::builtin_exception& error) {
    error.set_error();
  }
  view->obj = nullptr;
  return -1;
}

}  // namespace vorelk_python
