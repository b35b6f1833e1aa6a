/*
 * Takes Python bytes-like objects as C++ byte spans through the buffer protocol, and keeps account
 * of who uses each host memory, so that conflicting calls, runs and buffer views are refused with
 * a Python error. The account is one map keyed by address: HostMemoryUse counts readers or marks a
 * writer, HostMemoryRun marks a run, and the hooks set by count_host_memory_views count live
 * views. The map has no lock of its own, so its users must hold the GIL.
 */
#include "byte_buffers.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "buffer_request.hpp"
#include "conversion_error.hpp"
#include "text.hpp"

namespace vorelk_python {

ByteBuffer::ByteBuffer(py::handle object, Access access) {
  const int flags = access == Access::Write ? PyBUF_WRITABLE : PyBUF_SIMPLE;
  if (PyObject_GetBuffer(object.ptr(), &view_, flags) != 0) {
    // Fetching the error clears Python's error indicator; its type and text go on as a
    // ConversionError, to which callers can add the path.
    py::error_already_set error;
    throw ConversionError(error.type().ptr(), str_text(error.value()));
  }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : view_(other.view_) {
  // A null obj marks the side that must not release the view, so a growing vector can move its
  // buffers without releasing any twice.
  other.view_.obj = nullptr;
}

ByteBuffer::~ByteBuffer() {
  if (view_.obj != nullptr) {
    PyBuffer_Release(&view_);
  }
}

std::span<std::byte> ByteBuffer::bytes() const {
  return {static_cast<std::byte*>(view_.buf), static_cast<std::size_t>(view_.len)};
}

std::vector<ByteBuffer> file_buffers(py::handle files, ByteBuffer::Access access) {
  std::vector<ByteBuffer> buffers;
  converting_from("files", [&] {
    for (auto file : py::iter(files)) {
      // Only taken buffers are pushed, so size() is the index of the file being tried; if it
      // throws, the vector's destructor releases the earlier ones.
      buffers.push_back(converting("[" + std::to_string(buffers.size()) + "]",
                                   [&] { return ByteBuffer(file, access); }));
    }
  });
  return buffers;
}

void refuse_overlap(const std::vector<ByteBuffer>& buffers, std::span<const std::byte> memory) {
  const auto memory_begin = reinterpret_cast<std::uintptr_t>(memory.data());
  const auto memory_end = memory_begin + memory.size();
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const auto bytes = buffers[i].bytes();
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    // Both ranges are half-open. Against memory 100..200, a buffer 90..101 is refused and one at
    // 200..210 passes. The empty test matters for a zero-length buffer at 150, which the other two
    // comparisons would refuse.
    if (!bytes.empty() && begin < memory_end && memory_begin < begin + bytes.size()) {
      ConversionError error(PyExc_ValueError,
                            "its bytes lie in the host memory that they would be copied to or "
                            "from");
      error.enter("[" + std::to_string(i) + "]");
      error.start_at("files");
      throw error;
    }
  }
}

namespace {

// readers and written exclude each other; views may stand beside either, but not beside run.
struct MemoryUsers {
  std::size_t readers = 0;
  bool written = false;
  // Live buffer views of the memory, and whether a run holds it.
  std::size_t views = 0;
  bool run = false;

  [[nodiscard]] bool unused() const { return readers == 0 && !written && views == 0 && !run; }
};

// The host memories in use, by address; an entry goes when its last user does.
std::unordered_map<const vorelk_runtime::HostMemory*, MemoryUsers>& memory_users() {
  static std::unordered_map<const vorelk_runtime::HostMemory*, MemoryUsers> users;
  return users;
}

}  // namespace

HostMemoryUse::HostMemoryUse(const vorelk_runtime::HostMemory& memory, TreeUse::Kind kind)
    : memory_(&memory), kind_(kind) {
  // This may create an entry, but a refusal below needs users already recorded in it, so a throw
  // leaves no unused entry behind.
  auto& users = memory_users()[memory_];
  if (kind_ == TreeUse::Kind::Write) {
    if (users.readers != 0 || users.written) {
      raise_in_use("a call cannot write this host memory: another running call uses it");
    }
    users.written = true;
  } else {
    if (users.written) {
      raise_in_use("a call cannot read this host memory: another running call writes it");
    }
    ++users.readers;
  }
}

HostMemoryUse::~HostMemoryUse() {
  auto& all = memory_users();
  // The entry must exist: this object's own mark has kept it from being erased.
  const auto entry = all.find(memory_);
  if (kind_ == TreeUse::Kind::Write) {
    entry->second.written = false;
  } else {
    --entry->second.readers;
  }
  if (entry->second.unused()) {
    all.erase(entry);
  }
}

HostMemoryRun::HostMemoryRun(const vorelk_runtime::HostMemory& memory) : memory_(&memory) {
  auto& users = memory_users()[memory_];
  if (users.views != 0) {
    throw py::buffer_error(
        "cannot run against this host memory while " + std::to_string(users.views) +
        " buffer view(s) of it (memoryview, numpy array, memory.bytes()) are alive: the run "
        "writes its bytes without the GIL; release them (view.release(), del) first");
  }
  users.run = true;
}

HostMemoryRun::~HostMemoryRun() {
  auto& all = memory_users();
  const auto entry = all.find(memory_);
  entry->second.run = false;
  if (entry->second.unused()) {
    all.erase(entry);
  }
}

void count_host_memory_views(py::handle type) {
  // The two hooks wrap pybind11's own, so the count goes up and down with the views it gives.
  auto* heap_type = reinterpret_cast<PyHeapTypeObject*>(type.ptr());
  heap_type->as_buffer.bf_getbuffer = [](PyObject* object, Py_buffer* view, int flags) -> int {
    return answer_buffer_request(view, [&] {
      const auto* memory = &py::handle(object).cast<const vorelk_runtime::HostMemory&>();
      auto& users = memory_users()[memory];
      if (users.run) {
        throw py::buffer_error(
            "cannot give a buffer view of host memory while a run uses it: the run writes its "
            "bytes without the GIL; ask for one once the run returns");
      }
      const int status = py::detail::pybind11_getbuffer(object, view, flags);
      if (status == 0) {
        ++users.views;
      } else if (users.unused()) {
        // A view that failed is never released, so it is not counted, and an entry created just
        // for it is dropped.
        memory_users().erase(memory);
      }
      return status;
    });
  };
  heap_type->as_buffer.bf_releasebuffer = [](PyObject* object, Py_buffer* view) {
    const auto* memory = &py::handle(object).cast<const vorelk_runtime::HostMemory&>();
    auto& all = memory_users();
    const auto entry = all.find(memory);
    --entry->second.views;
    if (entry->second.unused()) {
      all.erase(entry);
    }
    py::detail::pybind11_releasebuffer(object, view);
  };
}

}  // namespace vorelk_python
