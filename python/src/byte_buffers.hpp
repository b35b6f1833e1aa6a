#pragma once

// The bytes of Python's bytes-like objects (bytes, bytearray, memoryview, numpy arrays, HostMemory)
// taken through the buffer protocol, where they lie: no copy. A held buffer keeps its object from
// resizing (a bytearray refuses to while it is held). Make and drop them with the GIL held; their
// bytes may be used without it.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "integer_caster.hpp"  // IWYU pragma: keep (every source converts integers alike)
#include "tree.hpp"
#include "vorelk/runtime/host_memory.hpp"

namespace vorelk_python {

namespace py = pybind11;

class ByteBuffer {
 public:
  enum class Access { Read, Write };

  // The C-contiguous bytes of `object`; raises ConversionError (TypeError for an object without
  // the buffer protocol, BufferError for one that cannot give contiguous or writable bytes).
  ByteBuffer(py::handle object, Access access);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer& operator=(ByteBuffer&&) = delete;
  ~ByteBuffer();

  [[nodiscard]] std::span<std::byte> bytes() const;

 private:
  Py_buffer view_{};
};

// A buffer of every object of the iterable `files`, in order: all or none. A refusal names the
// file: "files[2]: a bytes-like object is required, not 'int'".
std::vector<ByteBuffer> file_buffers(py::handle files, ByteBuffer::Access access);

// Refuses a buffer that overlaps `memory`: the library copies between them with memcpy.
void refuse_overlap(const std::vector<ByteBuffer>& buffers, std::span<const std::byte> memory);

// A running call's use of host memory, from its start to its end: any number of calls may read
// one host memory at once, or one call write it (staging into it, a run, one program run against
// it). A call that would write host memory that another running call uses, or read one that
// another writes, is refused with vorelk.InUseError rather than race with it on its bytes. (A
// buffer view of the memory writes where it lies and is not held back.) Made and dropped with the
// GIL held.
class HostMemoryUse {
 public:
  HostMemoryUse(const vorelk_runtime::HostMemory& memory, TreeUse::Kind kind);
  HostMemoryUse(const HostMemoryUse&) = delete;
  HostMemoryUse& operator=(const HostMemoryUse&) = delete;
  ~HostMemoryUse();

 private:
  const vorelk_runtime::HostMemory* memory_;
  TreeUse::Kind kind_;
};

}  // namespace vorelk_python
