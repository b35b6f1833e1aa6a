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
// another writes, is refused with vorelk.InUseError rather than race with it on its bytes. (Buffer
// views of the memory are held back only during a run: see HostMemoryRun.) Made and dropped with
// the GIL held.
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

// A run's hold on its host memory, from its start to its end. The run writes and reads the bytes
// without the GIL, so no Python code may reach them meanwhile, neither its callbacks nor another
// thread: as a bytearray refuses to resize while views of it exist, the run refuses to start
// while a buffer view of the memory (memoryview, numpy array, memory.bytes()) is alive, and a
// view asked for while it runs is refused, each with BufferError. Made after the run's
// HostMemoryUse, and dropped with the GIL held.
class HostMemoryRun {
 public:
  explicit HostMemoryRun(const vorelk_runtime::HostMemory& memory);
  HostMemoryRun(const HostMemoryRun&) = delete;
  HostMemoryRun& operator=(const HostMemoryRun&) = delete;
  ~HostMemoryRun();

 private:
  const vorelk_runtime::HostMemory* memory_;
};

// Makes the HostMemory class `type` count the buffer views of each memory it gives, and refuse
// one while a run holds the memory.
void count_host_memory_views(py::handle type);

}  // namespace vorelk_python
