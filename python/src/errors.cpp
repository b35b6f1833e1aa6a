#include "errors.hpp"

#include <initializer_list>
#include <string>
#include <utility>

#include "enums.hpp"

namespace vorelk_python {

namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;

// The classes live as long as the process, like the module that holds them.
PyObject* exchange_error_type = nullptr;
PyObject* runtime_error_type = nullptr;

PyObject* make_error_type(py::module_& module, const char* name, PyObject* base, const char* doc) {
  const std::string qualified = std::string("vorelk.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  module.attr(name) = py::handle(type);
  return type;
}

[[noreturn]] void raise_with(PyObject* type, const std::string& message,
                             std::initializer_list<std::pair<const char*, py::object>> fields) {
  auto error = py::reinterpret_borrow<py::object>(type)(message);
  error.attr("message") = message;
  for (const auto& [name, value] : fields) {
    error.attr(name) = value;
  }
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

}  // namespace

void bind_errors(py::module_& module) {
  PyObject* base = make_error_type(module, "Error", PyExc_Exception,
                                   "Base of the errors that the vorelk libraries raise.");
  exchange_error_type = make_error_type(
      module, "ExchangeError", base,
      "An error of the exchange encoding: attributes message, kind (ExchangeError.Kind), value "
      "(the tile, count or address it carries, else 0), schedule_text and diagnostic.");
  runtime_error_type = make_error_type(
      module, "RuntimeError", base,
      "An error of the host layout runtime (not Python's RuntimeError): attributes message, kind "
      "(RuntimeError.Kind) and diagnostic. An exchange error that the runtime passes on has kind "
      "Exchange and the exchange error's message.");
  using ExchangeKind = ex::ExchangeError::Kind;
  bind_enum<ExchangeKind>(py::handle(exchange_error_type), "vorelk", "Kind",
                          {{"Tile", ExchangeKind::Tile},
                           {"DuplicateTile", ExchangeKind::DuplicateTile},
                           {"Count", ExchangeKind::Count},
                           {"ReceiverSet", ExchangeKind::ReceiverSet},
                           {"Schedule", ExchangeKind::Schedule},
                           {"Address", ExchangeKind::Address},
                           {"HostPacket", ExchangeKind::HostPacket}},
                          "ExchangeError.Kind");
  using RuntimeKind = rt::RuntimeError::Kind;
  bind_enum<RuntimeKind>(py::handle(runtime_error_type), "vorelk", "Kind",
                         {{"Text", RuntimeKind::Text},
                          {"Narrowing", RuntimeKind::Narrowing},
                          {"Exchange", RuntimeKind::Exchange}},
                         "RuntimeError.Kind");
}

void raise_error(const ex::ExchangeError& error) {
  raise_with(exchange_error_type, error.message(),
             {{"kind", enum_member(error.kind())},
              {"value", py::int_(error.value())},
              {"schedule_text", py::str(std::string(error.schedule_text()))},
              {"diagnostic", py::str(error.diagnostic())}});
}

void raise_error(const rt::RuntimeError& error) {
  raise_with(runtime_error_type, error.message(),
             {{"kind", enum_member(error.kind())}, {"diagnostic", py::str(error.diagnostic())}});
}

}  // namespace vorelk_python
