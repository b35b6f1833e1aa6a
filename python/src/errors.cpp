/*
 * Creates the Python exception classes of the libraries and carries errors across the boundary in
 * both directions. Going out, a C++ error becomes an exception object with its details as
 * attributes, which is either raised or handed over as a value, or it becomes a small dict. Coming
 * back, an exception object or such a dict is taken apart, checked and rebuilt through the C++
 * constructors and factories. The class pointers and the Kind enumerations are shared by both
 * directions and are set in bind_errors, so that must run before any other function here. The dict
 * keys written on the way out must stay the ones that the way back accepts.
 */
#include "errors.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "conversion_error.hpp"
#include "enums.hpp"
#include "text.hpp"
#include "tree.hpp"
#include "values.hpp"

namespace vorelk_python {

namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
namespace dev = vorelk_device;
using ExchangeKind = ex::ExchangeError::Kind;
using RuntimeKind = rt::RuntimeError::Kind;
using DeviceKind = dev::DeviceError::Kind;

// The classes live as long as the process, like the module that holds them.
PyObject* exchange_error_type = nullptr;
PyObject* runtime_error_type = nullptr;
PyObject* device_error_type = nullptr;
PyObject* in_use_error_type = nullptr;

// Every text that a Schedule error of the exchange carries. An error rebuilt from Python names
// one of them: the error keeps only a view of its text, which must outlive it.
constexpr std::array SCHEDULE_TEXTS{ex::SEND_OPERAND_TEXT, ex::SET_IMMEDIATE_OPERAND_TEXT,
                                    ex::DELAY_OPERAND_TEXT, ex::FIXED_WORD_TEXT,
                                    ex::UNKNOWN_WORD_TEXT};

// Returns a strong reference that the callers keep in a plain pointer and never release. The
// qualified name must contain a dot, because Python splits it there into the module and the class
// name: "vorelk.Error" gives class Error of module vorelk.
PyObject* make_error_type(py::module_& module, const char* name, PyObject* base, const char* doc) {
  const std::string qualified = std::string("vorelk.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  // The module takes a reference of its own here, so the returned pointer stays valid even if
  // Python code deletes the attribute.
  module.attr(name) = py::handle(type);
  return type;
}

// An exception object of `type` with `message` as its str() and its `message`, and the fields as
// attributes; not raised.
py::object error_object(PyObject* type, const std::string& message,
                        std::initializer_list<std::pair<const char*, py::object>> fields) {
  // Calling the class with one argument makes that argument the whole of `args`, and so the text
  // that str() gives.
  auto error = py::reinterpret_borrow<py::object>(type)(message);
  error.attr("message") = message;
  for (const auto& [name, value] : fields) {
    error.attr(name) = value;
  }
  return error;
}

// Raises an object that is already built, keeping its attributes. The Python error has to be set
// before the throw, since error_already_set picks up the pending error when it is constructed.
[[noreturn]] void raise_object(const py::object& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

py::object exchange_error_object(const ex::ExchangeError& error) {
  return error_object(exchange_error_type, error.message(),
                      {{"kind", enum_member(error.kind())},
                       {"value", py::int_(error.value())},
                       {"schedule_text", py::str(std::string(error.schedule_text()))},
                       {"diagnostic", py::str(error.diagnostic())}});
}

// The dict form holds just what is needed to rebuild the error, under the three keys that
// exchange_error_from demands. The message and the diagnostic are left out, as they come from the
// rebuilt error again.
py::object exchange_error_plain(const ex::ExchangeError& error) {
  py::dict fields;
  fields["kind"] = Value<ExchangeKind>::plain(error.kind());
  fields["value"] = py::int_(error.value());
  fields["schedule_text"] = py::str(std::string(error.schedule_text()));
  return fields;
}

// The part `name` of an error given as an exception object of this module (an attribute, which
// it always has) or in its dict form (a key).
py::object error_part(py::handle error, const char* name) {
  if (!py::isinstance<py::dict>(error)) {
    return error.attr(name);
  }
  auto fields = py::reinterpret_borrow<py::dict>(error);
  // Tested first so that a missing key is reported as a ConversionError naming it, not as Python's
  // KeyError.
  if (!fields.contains(name)) {
    throw ConversionError(PyExc_TypeError, std::string("the dict form has no key '") + name + "'");
  }
  return fields[name];
}

// Refuses a dict form with keys other than `keys`, as a record refuses unknown fields.
void expect_keys(py::handle error, std::initializer_list<const char*> keys) {
  // Exception objects pass unchecked: they carry further attributes, such as `diagnostic`, that a
  // dict form may not have.
  if (!py::isinstance<py::dict>(error)) {
    return;
  }
  std::string names;
  for (const char* key : keys) {
    names += (names.empty() ? "'" : ", '") + std::string(key) + "'";
    // Called for its refusal of a missing key; the value is dropped.
    error_part(error, key);
  }
  // Every expected key was found above, so a different size can only mean extra keys. With "kind"
  // and "message" expected, a dict of those two and "x" has size 3, not 2, and is refused.
  if (py::len(error) != keys.size()) {
    throw ConversionError(PyExc_TypeError, "the dict form of this error has exactly the keys " +
                                               names + ", got " + repr_text(error));
  }
}

// Each factory takes just the parts its kind has, and the other arguments are silently dropped.
// The result may therefore differ from what was asked, and the caller has to compare it with the
// input. There is no default case: a kind added without a case of its own would come out as a host
// packet error.
ex::ExchangeError exchange_error_of(ExchangeKind kind, std::uint32_t value, std::string_view text) {
  switch (kind) {
    case ExchangeKind::Tile:
      // A value past 16 bits comes back changed and is refused by the caller.
      return ex::ExchangeError::tile(static_cast<std::uint16_t>(value));
    case ExchangeKind::DuplicateTile:
      return ex::ExchangeError::duplicate_tile();
    case ExchangeKind::Count:
      return ex::ExchangeError::count(value);
    case ExchangeKind::ReceiverSet:
      return ex::ExchangeError::receiver_set();
    case ExchangeKind::Schedule:
      for (const std::string_view known : SCHEDULE_TEXTS) {
        if (known == text) {
          // Passes the constant, not `text`: `text` views a string local to exchange_error_from,
          // which is gone once the error is returned.
          return ex::ExchangeError::schedule(known);
        }
      }
      // An unknown text ends up as an empty one, which the caller then finds to differ from the
      // text given.
      return ex::ExchangeError::schedule({});
    case ExchangeKind::Address:
      return ex::ExchangeError::address(value);
    case ExchangeKind::HostPacket:
      break;
  }
  return ex::ExchangeError::host_packet();
}

// Accepts either form, including instances of Python subclasses, and reads both through
// error_part. Problems with single parts are reported under the name of the part.
ex::ExchangeError exchange_error_from(py::handle error) {
  if (!py::isinstance<py::dict>(error) && !py::isinstance(error, exchange_error_type)) {
    throw ConversionError(
        PyExc_TypeError,
        "expected a vorelk.ExchangeError or its dict form, got " + type_name(error));
  }
  expect_keys(error, {"kind", "value", "schedule_text"});
  const auto kind =
      converting(".kind", [&] { return enum_from<ExchangeKind>(error_part(error, "kind")); });
  const auto value = converting(".value", [&] {
    return static_cast<std::uint32_t>(
        unsigned_from(error_part(error, "value"), std::numeric_limits<std::uint32_t>::max(), 32));
  });
  const auto text = converting(".schedule_text", [&] {
    return Value<std::string>::from(error_part(error, "schedule_text"));
  });
  const auto rebuilt = exchange_error_of(kind, value, text);
  // Catches whatever exchange_error_of dropped or changed. Kind Tile with value 65541 is narrowed
  // to 65541 - 65536 = 5, which is not 65541, so it is refused; so is a schedule_text given with a
  // kind that carries none.
  if (rebuilt.value() != value || rebuilt.schedule_text() != text) {
    throw ConversionError(PyExc_ValueError, "no exchange error of kind " +
                                                str_text(enum_member(kind).attr("name")) +
                                                " has value " + std::to_string(value) +
                                                " and schedule_text " + repr_text(py::str(text)));
  }
  return rebuilt;
}

}  // namespace

// The order matters: the base must exist before the classes derived from it, and each class before
// the Kind enumeration nested in it.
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
      "(RuntimeError.Kind), diagnostic and exchange_error. An exchange error that the runtime "
      "passes on has kind Exchange, the exchange error's message, and the exchange error as "
      "exchange_error (None for the other kinds). The refusal of build_host_layout also says "
      "where and why, as locate_host_layout_failure does: direction, binding, binding_name, "
      "region_slice, field, transfer and reason (None on every other error), and its str() is the "
      "message, then ': ' and the reason.");
  device_error_type = make_error_type(
      module, "DeviceError", base,
      "An error of the virtual device: attributes message, kind (DeviceError.Kind), transfer "
      "(a vorelk.device.TransferRef), tile and instruction_index (each None where the error "
      "names none), and detail, the message without its location.");
  // A BufferError, not a vorelk.Error (the libraries' errors): like resizing a bytearray under a
  // memoryview, it refuses a change for as long as something else holds the object.
  in_use_error_type = make_error_type(
      module, "InUseError", PyExc_BufferError,
      "A change refused because a running call uses the object: a call that released the GIL "
      "(in another thread) or that is calling back into Python (run_host_exchange's "
      "alter_program) reads it, or writes it. A BufferError.");
  // The three enumerations share the attribute name Kind but sit in different classes. The
  // qualified name spells out that nesting, so that look-ups by module and qualified name, such as
  // pickle's, find the right one.
  bind_enum<ExchangeKind>(py::handle(exchange_error_type), "vorelk", "Kind", "ExchangeError.Kind");
  bind_enum<RuntimeKind>(py::handle(runtime_error_type), "vorelk", "Kind", "RuntimeError.Kind");
  bind_enum<DeviceKind>(py::handle(device_error_type), "vorelk", "Kind", "DeviceError.Kind");
}

// This exception carries its text alone, without the `message` attribute that error_object sets on
// the others.
void raise_in_use(const std::string& what) {
  PyErr_SetString(in_use_error_type, what.c_str());
  throw py::error_already_set();
}

void raise_error(const ex::ExchangeError& error) {
  raise_object(exchange_error_object(error));
}

void raise_error(const rt::RuntimeError& error) {
  raise_object(runtime_error_object(error));
}

void raise_error(const dev::DeviceError& error) {
  raise_object(error_object(
      device_error_type, error.message(),
      {{"kind", enum_member(error.kind)},
       {"transfer", error.transfer ? py::cast(Ref<dev::TransferRef>::owned(*error.transfer))
                                   : py::object(py::none())},
       {"tile", Value<std::optional<std::uint16_t>>::plain(error.tile)},
       {"instruction_index", Value<std::optional<std::uint64_t>>::plain(error.instruction_index)},
       {"detail", py::str(error.detail)}}));
}

namespace {

// A runtime error's exception object; with `located`, the refusal of a layout that says where and
// why, whose reason the text adds after the message. Every object has the refusal's attributes,
// None where the error is no located refusal.
py::object runtime_error_object(const rt::RuntimeError& error,
                                const rt::HostLayoutFailure* located) {
  // Null unless the error passes on one of the exchange. Below, binding_name depends on `binding`
  // as well, so that a refusal without a binding reads None and not an empty name. `field`
  // differs: a located refusal gives an enumerator even when that is None_, while Python's None
  // means that the error is not located.
  const ex::ExchangeError* passed_on = error.exchange_error();
  py::object error_value = error_object(
      runtime_error_type, error.message(),
      {{"kind", enum_member(error.kind())},
       {"diagnostic", py::str(error.diagnostic())},
       {"exchange_error",
        passed_on != nullptr ? exchange_error_object(*passed_on) : py::object(py::none())},
       {"direction", located != nullptr && located->direction ? enum_member(*located->direction)
                                                              : py::object(py::none())},
       {"binding", located != nullptr ? Value<std::optional<std::size_t>>::plain(located->binding)
                                      : py::object(py::none())},
       {"binding_name", located != nullptr && located->binding
                            ? py::object(py::str(located->binding_name))
                            : py::object(py::none())},
       {"region_slice", located != nullptr
                            ? Value<std::optional<std::size_t>>::plain(located->region_slice)
                            : py::object(py::none())},
       {"field", located != nullptr ? enum_member(located->field) : py::object(py::none())},
       {"transfer", located != nullptr ? Value<std::optional<std::size_t>>::plain(located->transfer)
                                       : py::object(py::none())},
       {"reason",
        located != nullptr ? py::object(py::str(located->reason)) : py::object(py::none())}});
  // Replacing `args` changes str() but leaves the `message` attribute alone. Message "bad layout"
  // with reason "overlap" reads "bad layout: overlap". An empty reason, or one equal to the
  // message, is not added, which avoids a dangling colon or the same text twice.
  if (located != nullptr && !located->reason.empty() && located->reason != error.message()) {
    error_value.attr("args") = py::make_tuple(error.message() + ": " + located->reason);
  }
  return error_value;
}

}  // namespace

// The form without a location, used where an error is a value or is raised by itself; the location
// attributes are present but None.
py::object runtime_error_object(const rt::RuntimeError& error) {
  return runtime_error_object(error, nullptr);
}

void raise_layout_refusal(const rt::HostLayoutFailure& failure) {
  raise_object(runtime_error_object(failure.error, &failure));
}

// The keys depend on the kind, and runtime_error_from expects the same sets: Text adds `message`,
// Exchange adds the nested dict of the exchange error, and Narrowing has `kind` alone.
py::object runtime_error_plain(const rt::RuntimeError& error) {
  py::dict fields;
  fields["kind"] = Value<RuntimeKind>::plain(error.kind());
  if (error.kind() == RuntimeKind::Text) {
    fields["message"] = error.message();
  } else if (const ex::ExchangeError* passed_on = error.exchange_error()) {
    fields["exchange_error"] = exchange_error_plain(*passed_on);
  }
  return fields;
}

// The kind is read before the keys are checked, because it decides which keys are allowed. Where
// an exception object of a located refusal is given, its location and reason are not read and do
// not survive the conversion.
rt::RuntimeError runtime_error_from(py::handle error) {
  if (!py::isinstance<py::dict>(error) && !py::isinstance(error, runtime_error_type)) {
    throw ConversionError(PyExc_TypeError, "expected a vorelk.RuntimeError or its dict form, got " +
                                               type_name(error));
  }
  const auto kind =
      converting(".kind", [&] { return enum_from<RuntimeKind>(error_part(error, "kind")); });
  switch (kind) {
    case RuntimeKind::Text:
      expect_keys(error, {"kind", "message"});
      // Reads the `message` attribute and not str(), so a reason appended to the text of a refusal
      // does not become part of the rebuilt message.
      return rt::RuntimeError(converting(
          ".message", [&] { return Value<std::string>::from(error_part(error, "message")); }));
    case RuntimeKind::Narrowing:
      expect_keys(error, {"kind"});
      return rt::RuntimeError(rt::NarrowingFailure{});
    case RuntimeKind::Exchange:
      break;
  }
  expect_keys(error, {"kind", "exchange_error"});
  // The exchange error found here converts implicitly to the runtime error returned. A kind of
  // Exchange whose exchange_error is None is refused by exchange_error_from, as None is neither an
  // exception object nor a dict.
  return converting(".exchange_error",
                    [&] { return exchange_error_from(error_part(error, "exchange_error")); });
}

}  // namespace vorelk_python
