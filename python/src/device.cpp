// vorelk.device: the virtual device. Runs every program of a layout against host memory and
// models of tile memory and reports what arrived; runs one program against tile and host memory.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "bindings.hpp"
#include "byte_buffers.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace dev = vorelk_device;
namespace rt = vorelk_runtime;
namespace ex = vorelk_exchange;

namespace {

void bind_fill_and_options(py::module_& module) {
  // The class is kept in a variable because it is the scope that Kind goes into, so it has to be
  // made first. The other records with nested enums below follow the same sequence: class, enums,
  // then fields().
  RecordClass<dev::TileFill> fill(
      module, "TileFill",
      "What a tile byte that was never written holds: `value` (kind Byte), or "
      "pattern_byte(tile, address) (kind Pattern).");
  bind_enum<dev::TileFill::Kind>(fill.type(), "vorelk.device", "Kind", "TileFill.Kind");
  fill.fields();
  // Each call makes a new TileFill at the root of its own tree, so changing one does not reach
  // another.
  fill.type()
      .def_static("zero", [] { return Ref<dev::TileFill>::owned(dev::TileFill::zero()); })
      .def_static(
          "byte",
          [](std::uint8_t value) { return Ref<dev::TileFill>::owned(dev::TileFill::byte(value)); },
          py::arg("value"))
      .def_static("pattern", [] { return Ref<dev::TileFill>::owned(dev::TileFill::pattern()); });
  // With these, Python code can work out what an unwritten tile byte reads as under the Pattern
  // fill.
  module.def("pattern_word", &dev::pattern_word, py::arg("tile"), py::arg("word"));
  module.def("pattern_byte", &dev::pattern_byte, py::arg("tile"), py::arg("address"));
  RecordClass<dev::RunOptions>(
      module, "RunOptions",
      "How run_host_exchange runs: the tile fill, split mode (each transfer as its "
      "Coordinator program on coordinator_tile, then its Source program), and the threads that "
      "run the input phase side by side (1: one; 0: one per core). The C++ options' "
      "alter_program and observer are the keywords alter_program and log of run_host_exchange.")
      .fields();
}

void bind_report_records(py::module_& module) {
  bind_enum<dev::Phase>(module, "vorelk.device", "Phase");
  RecordClass<dev::TransferRef>(
      module, "TransferRef",
      "A transfer of a run: its phase, and its index in the layout's inputs or outputs.")
      .fields();
  bind_enum<dev::WriteCause>(module, "vorelk.device", "WriteCause");
  RecordClass<dev::Place> place(
      module, "Place",
      "What a place in memory is: a region slice of a host input or output binding, the command "
      "word, or nothing.");
  using PlaceKind = dev::Place::Kind;
  // None is a keyword in Python, so the enumerator None is None_ there.
  bind_enum<PlaceKind>(place.type(), "vorelk.device", "Kind", "Place.Kind");
  place.fields();
  RecordClass<dev::Damage> damage(
      module, "Damage",
      "One damage a run found: bytes begin..end of a tile's memory or of host memory (memory), "
      "the place damaged, the transfer whose write did it and what that write was (each None "
      "where none did), and for BytesDiffer the count of differing bytes.");
  using DamageKind = dev::Damage::Kind;
  bind_enum<DamageKind>(damage.type(), "vorelk.device", "Kind", "Damage.Kind");
  bind_enum<dev::Damage::Memory>(damage.type(), "vorelk.device", "Memory", "Damage.Memory");
  damage.fields();
  SequenceClass<dev::Damage>(module, "DamageSequence", "A sequence of Damage.");
  RecordClass<dev::BindingResult> binding(
      module, "BindingResult",
      "What one host binding received: the bytes of its region slices, of those the bytes that "
      "arrived as they left, and the transfers and packets that moved them.");
  binding.fields();
  // intact is a method of the C++ record rather than a data member, so it is bound by hand beside
  // fields() and judges the record as it stands at the call.
  binding.type().def("intact",
                     [](const Ref<dev::BindingResult>& self) { return self.get().intact(); });
  SequenceClass<dev::BindingResult>(module, "BindingResultSequence",
                                    "A sequence of BindingResult.");
  RecordClass<dev::TileRange>(module, "TileRange", "Bytes begin..end of one tile's memory.")
      .fields();
  SequenceClass<dev::TileRange>(module, "TileRangeSequence", "A sequence of TileRange.");
}

void bind_trace(py::module_& module) {
  RecordClass<dev::ProgramTrace>(
      module, "ProgramTrace",
      "What one program did (or, in a report's totals, every program of the run): counts of "
      "instructions, sends, packets and bytes each way, and the registers as the program left "
      "them (general_registers reads as a list that is a copy).")
      .fields();
  RecordClass<dev::ProgramPlacement>(
      module, "ProgramPlacement",
      "Where a program runs: its tile, and the tile address of its packet words.")
      .fields();
}

void bind_log_records(py::module_& module) {
  RecordClass<dev::RegisterWrite> written(
      module, "RegisterWrite",
      "A register an instruction wrote: general register m<number> or special register <number>, "
      "with the value it holds now.");
  bind_enum<dev::RegisterWrite::File>(written.type(), "vorelk.device", "File",
                                      "RegisterWrite.File");
  written.fields();
  RecordClass<dev::SentWords>(
      module, "SentWords",
      "The words a send read from its tile's memory: `words` words from byte address `address`.")
      .fields();
  RecordClass<dev::PortEvent> event(
      module, "PortEvent",
      "One thing the host port made of a send's words: packet data written to host bytes "
      "host_begin..host_end, a header pair word0, word1 decoded as `header`, an xreq pair, a "
      "loose word (word0) or the first word of a pair (word0).");
  using PortKind = dev::PortEvent::Kind;
  bind_enum<PortKind>(event.type(), "vorelk.device", "Kind", "PortEvent.Kind");
  event.fields();
  SequenceClass<dev::PortEvent>(module, "PortEventSequence", "A sequence of PortEvent.");
  RecordClass<dev::ExecutedInstruction>(
      module, "ExecutedInstruction",
      "One executed instruction of a run: its transfer, program role, tile, index, word and the "
      "decoder's record of it, the register it wrote, the words it sent and what the host port "
      "made of them, and for the instruction a run stops at, the fault (a DeviceError.Kind) and "
      "its detail.")
      .fields();
  RecordClass<dev::AnsweredRead>(
      module, "AnsweredRead",
      "A read request answered when its program ended: `bytes` host bytes from host_offset into "
      "tile `tile` from tile_address; `sender` ran the program and `index` is the instruction "
      "whose send carried the request.")
      .fields();
}

// Tile memory is addressed within one tile of the device; its C++ accessors leave the check to
// their callers.
void check_tile_bytes(std::uint16_t tile, std::uint32_t address, std::size_t size) {
  // Tiles count from 0, so DEVICE_TILE_COUNT itself is already refused.
  if (std::uint32_t{tile} >= dev::DEVICE_TILE_COUNT) {
    throw py::value_error("tile " + std::to_string(tile) + " is not below " +
                          std::to_string(dev::DEVICE_TILE_COUNT));
  }
  // The address is tested first because the subtraction is unsigned: past the end it would wrap to
  // a huge number and let the size through. With 4 bytes left before the end, a size of 4 passes
  // and a size of 8 is refused. An address exactly at the end is accepted with size 0 only.
  if (address > dev::TILE_MEMORY_BYTES || size > dev::TILE_MEMORY_BYTES - address) {
    throw py::value_error(std::to_string(size) + (size == 1 ? " byte at " : " bytes at ") +
                          std::to_string(address) + " pass the end of tile memory (" +
                          std::to_string(dev::TILE_MEMORY_BYTES) + " bytes)");
  }
}

using Memory = dev::DeviceMemory;

// Tile memory to read, unless a running execute_program writes it.
const Memory& unwritten(const Ref<Memory>& memory) {
  // The flag is set by the TreeUse that execute_program holds while it runs without the GIL. The
  // caller of this function keeps the GIL until its read is done, so no such write can start
  // between the test and the read.
  if (memory.anchor()->written) {
    raise_in_use("cannot read tile memory while a running execute_program writes it");
  }
  return memory.get();
}

void bind_device_memory(py::module_& module) {
  py::class_<Ref<Memory>>(
      module, "DeviceMemory",
      "The memory of every tile of the device: TILE_MEMORY_BYTES per tile for tiles 0 to "
      "DEVICE_TILE_COUNT - 1, reading as the fill where never written. A report's tiles is a "
      "view of the report's memory.")
      .def(py::init([](const dev::TileFill& fill) { return Ref<Memory>::owned(Memory(fill)); }),
           py::arg("fill") = dev::TileFill::zero())
      .def(
          "read",
          [](const Ref<Memory>& self, std::uint16_t tile, std::uint32_t address,
             std::uint32_t size) {
            // Checked before the allocation, so that a size past the end of tile memory never
            // leads to a bytes object of that size.
            check_tile_bytes(tile, address, size);
            // Given a null source, Python leaves the new bytes uninitialized. They are filled in
            // place below, which is allowed only while nothing else refers to the object; if the
            // read is refused, the object is dropped unseen.
            auto bytes = py::reinterpret_steal<py::bytes>(
                PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size)));
            if (!bytes) {
              throw py::error_already_set();
            }
            auto* data = reinterpret_cast<std::byte*>(PyBytes_AsString(bytes.ptr()));
            unwritten(self).read(tile, address, std::span(data, size));
            return bytes;
          },
          py::arg("tile"), py::arg("address"), py::arg("size"),
          "The `size` bytes of tile `tile` from `address`, as bytes (a copy).")
      .def(
          "write",
          [](const Ref<Memory>& self, std::uint16_t tile, std::uint32_t address, py::handle data) {
            // The buffer comes before the range check because the check needs its length. Holding
            // it until the write is done also keeps a bytearray from being resized meanwhile.
            const ByteBuffer buffer(data, ByteBuffer::Access::Read);
            check_tile_bytes(tile, address, buffer.bytes().size());
            self.change().tile(tile).write(address, buffer.bytes());
          },
          py::arg("tile"), py::arg("address"), py::arg("data"),
          "Writes the bytes-like `data` into tile `tile` from `address` (the C++ "
          "tile(tile).write(address, data)).")
      .def(
          "fill",
          [](const Ref<Memory>& self) { return Ref<dev::TileFill>::owned(unwritten(self).fill()); })
      .def(
          "allocated_pages",
          [](const Ref<Memory>& self) { return unwritten(self).allocated_pages(); },
          "Tile pages written so far, over all tiles.");
}

// Appends name=value to out, with the value written by the same Value<F> that converts it.
template <class F>
void show_field(std::string& out, const char* name, const F& value) {
  out += name;
  out += "=";
  Value<F>::repr(value, out);
}

void bind_report(py::module_& module) {
  using Report = dev::RunReport;
  py::class_<Ref<Report>> report(
      module, "RunReport",
      "What a run found: per host input and output binding what arrived, every damage in the "
      "order found, where packet words were placed (merged per tile), the counts of every "
      "program run summed, the number of programs, and tile memory as the run left it. Its "
      "attributes are views of the report.");
  // Makes one getter per data member, with F deduced from the member pointer. A scalar is read as
  // a plain Python value; anything else, such as totals or the binding results, becomes a view
  // into the report without a copy. The pointer is captured by value because the getter runs long
  // after this function has returned.
  auto read_only = [&]<class F>(const char* name, F Report::*member) {
    report.def_property_readonly(name, [member](const Ref<Report>& self) -> py::object {
      if constexpr (scalar<F>) {
        return Value<F>::read(self.get().*member);
      } else {
        return Value<F>::view(self.member(member));
      }
    });
  };
  read_only("inputs", &Report::inputs);
  read_only("outputs", &Report::outputs);
  read_only("damage", &Report::damage);
  read_only("program_areas", &Report::program_areas);
  read_only("totals", &Report::totals);
  read_only("programs", &Report::programs);
  // tiles does not go through read_only: the DeviceMemory class is bound to Ref<Memory> itself, so
  // the Ref of the member is returned as it is.
  report.def_property_readonly("tiles",
                               [](const Ref<Report>& self) { return self.member(&Report::tiles); });
  report.def(
      "intact", [](const Ref<Report>& self) { return self.get().intact(); },
      "Every binding arrived intact and nothing was damaged.");
  // Shows every attribute but tiles, the memory of the whole device.
  report.def("__repr__", [](const Ref<Report>& self) {
    std::string out = "RunReport(";
    reading(self, [&](const Report& value) {
      show_field(out, "inputs", value.inputs);
      // The argument is evaluated before the call and += returns out itself, so the separator
      // lands ahead of the name.
      show_field(out += ", ", "outputs", value.outputs);
      show_field(out += ", ", "damage", value.damage);
      show_field(out += ", ", "program_areas", value.program_areas);
      show_field(out += ", ", "totals", value.totals);
      show_field(out += ", ", "programs", value.programs);
    });
    return out + ")";
  });
  module.def(
      "format_damage",
      [](const dev::Damage& damage, const Ref<Report>& run) {
        return dev::format_damage(damage, run.get());
      },
      py::arg("damage"), py::arg("report"));
}

// A run's alter_program: calls the Python function with the GIL held, as
// function(transfer, role, program), where program is a copy that the function may change in
// place and whose words then run. The first exception the function raises is kept and raised
// when the run is over; the programs after it run as assembled. Nothing it raises passes through
// the run. Meanwhile the run's layout, graph and host memory stay in use: the function cannot
// change them.
class ProgramHook {
 public:
  explicit ProgramHook(py::object function) : function_(std::move(function)) {}

  void operator()(dev::TransferRef transfer, rt::HostProgramRole role,
                  ex::TileToHostProgram& program) noexcept {
    // The run calls this without the GIL, from whichever thread it is on. Holding it here covers
    // the Python calls and also guards raised_, which every call reads and may set.
    py::gil_scoped_acquire gil;
    if (raised_) {
      return;
    }
    try {
      // The function gets this same Ref, so its changes in place are visible through copy.get()
      // afterwards; what it returns is ignored. The words are taken back only after it has
      // returned normally, so a function that changes a few words and then raises leaves the
      // program as assembled.
      auto copy = Ref<ex::TileToHostProgram>::owned(program);
      function_(Ref<dev::TransferRef>::owned(transfer), enum_member(role), copy);
      program = copy.get();
    } catch (...) {
      raised_ = std::current_exception();
    }
  }

  // To be called after the run, with the GIL held again: the exception may be a Python error,
  // which goes on to the caller from here.
  void raise_if_raised() const {
    if (raised_) {
      std::rethrow_exception(raised_);
    }
  }

 private:
  py::object function_;
  std::exception_ptr raised_;
};

// A run's log: calls the Python function with the GIL held, as function(record), with a copy of
// each ExecutedInstruction and AnsweredRead in run order. The first exception the function
// raises is kept and raised when the run is over, and the function is not called again; the run
// goes on as without a log. The records are copies of their own: nothing the function does with
// them reaches the run, whose layout, graph and host memory stay in use meanwhile.
class LogHook final : public dev::RunObserver {
 public:
  explicit LogHook(py::object function) : function_(std::move(function)) {}

  void executed(const dev::ExecutedInstruction& instruction) override { call(instruction); }
  void answered(const dev::AnsweredRead& read) override { call(read); }

  void raise_if_raised() const {
    if (raised_) {
      std::rethrow_exception(raised_);
    }
  }

 private:
  template <class Record>
  void call(const Record& record) noexcept {
    // As in ProgramHook, the GIL covers both the Python call and raised_. The catch below takes
    // everything, since an exception leaving a noexcept function would end the process.
    const py::gil_scoped_acquire gil;
    if (raised_) {
      return;
    }
    try {
      function_(Ref<Record>::owned(record));
    } catch (...) {
      raised_ = std::current_exception();
    }
  }

  py::object function_;
  std::exception_ptr raised_;
};

void bind_runs(py::module_& module) {
  module.def(
      "run_host_exchange",
      [](const rt::HostLayout& layout, const rt::ExecutableGraph& graph,
         rt::HostMemory& host_memory, const dev::RunOptions& options, py::object alter_program,
         py::object log) {
        // The use comes first, so a memory busy in another call is refused before its views are
        // looked at. If HostMemoryRun then refuses, the destructor of writing takes the write mark
        // back. Both last until the report has been made or an error has left this function.
        const HostMemoryUse writing(host_memory, TreeUse::Kind::Write);
        const HostMemoryRun running(host_memory);
        // The hooks go into a copy, because options may lie in the caller's own tree or be the
        // default object that all calls share.
        dev::RunOptions run = options;
        ProgramHook hook(alter_program);
        if (!alter_program.is_none()) {
          // A reference is stored, not a copy of the hook. A copied hook would keep an exception
          // in its own raised_, where raise_if_raised below would not find it, and copying its
          // py::object inside the run would touch a reference count without the GIL.
          run.alter_program = std::ref(hook);
        }
        LogHook log_hook(log);
        if (!log.is_none()) {
          run.observer = &log_hook;
        }
        auto report =
            without_gil([&] { return dev::run_host_exchange(layout, graph, host_memory, run); });
        // Exceptions from the callbacks go ahead of the run's own result, otherwise a DeviceError
        // or a finished report would hide them. If both callbacks raised, the one from
        // alter_program is the one the caller sees.
        hook.raise_if_raised();
        log_hook.raise_if_raised();
        if (!report) {
          raise_error(report.error());
        }
        // Moved into its tree, which spares a copy of all the tile memory in the report.
        return Ref<dev::RunReport>::owned(*std::move(report));
      },
      py::arg("layout"), py::arg("graph"), py::arg("host_memory"),
      py::arg("options") = dev::RunOptions{}, py::kw_only(), py::arg("alter_program") = py::none(),
      py::arg("log") = py::none(),
      "Runs the host exchange of `layout` (built from `graph`) against `host_memory`, which holds "
      "the staged inputs and receives the outputs; returns a RunReport, or raises "
      "vorelk.DeviceError at the first fault. Raises BufferError while a buffer view of "
      "host_memory is alive, and a view of it asked for during the run raises BufferError. "
      "alter_program, when given, is called as "
      "alter_program(transfer, role, program) with each program before it runs and may change "
      "its words in place. log, when given, is called as log(record) with an ExecutedInstruction "
      "for each instruction the run executes and an AnsweredRead for each read answered when its "
      "program ends, in run order (e.g. log=records.append).");
  module.def(
      "execute_program",
      [](const ex::TileToHostProgram& program, const dev::ProgramPlacement& at,
         const Ref<dev::DeviceMemory>& tiles, py::handle host) {
        // Marks the tree of tiles as written until this call ends, which is what makes
        // DeviceMemory.read refuse in other threads while the GIL is released.
        const TreeUse writing_tiles(tiles.anchor(), TreeUse::Kind::Write);
        std::optional<HostMemoryUse> writing_host;
        // Only a HostMemory is entered in the account of users; for a bytearray or another
        // writable object the held buffer is the only hold.
        if (py::isinstance<rt::HostMemory>(host)) {
          writing_host.emplace(host.cast<const rt::HostMemory&>(), TreeUse::Kind::Write);
        }
        // For a HostMemory this goes through the counting hook and is itself a live view. That is
        // why no HostMemoryRun is made here: its mark would have the hook refuse this very view.
        // Locals are dropped in reverse order, so the view is released before the write marks, all
        // with the GIL held.
        const ByteBuffer host_bytes(host, ByteBuffer::Access::Write);
        auto trace = without_gil(
            [&] { return dev::execute_program(program, at, tiles.get(), host_bytes.bytes()); });
        if (!trace) {
          raise_error(trace.error());
        }
        return *trace;
      },
      py::arg("program"), py::arg("at"), py::arg("tiles"), py::arg("host"),
      "Runs one program placed at `at` against `tiles` (a DeviceMemory) and `host` (a writable "
      "bytes-like object, e.g. a HostMemory or a bytearray); returns its ProgramTrace, or raises "
      "vorelk.DeviceError at the first fault, with the writes made before it kept.");
}

void bind_constants(py::module_& module) {
  // Python gets copies of these values: assigning to the module's attributes does not move the
  // limits that check_tile_bytes applies.
  module.attr("TILE_MEMORY_BYTES") = dev::TILE_MEMORY_BYTES;
  module.attr("TILE_PAGE_BYTES") = dev::TILE_PAGE_BYTES;
  module.attr("DEVICE_TILE_COUNT") = dev::DEVICE_TILE_COUNT;
}

}  // namespace

// The order matters because pybind11 converts default arguments while a function is being defined.
// DeviceMemory's fill defaults to a TileFill and run_host_exchange's options to a RunOptions, so
// bind_fill_and_options must run before bind_device_memory and bind_runs; otherwise importing the
// module would fail.
void bind_device(py::module_& module) {
  bind_constants(module);
  bind_fill_and_options(module);
  bind_report_records(module);
  bind_trace(module);
  bind_log_records(module);
  bind_device_memory(module);
  bind_report(module);
  bind_runs(module);
}

}  // namespace vorelk_python
