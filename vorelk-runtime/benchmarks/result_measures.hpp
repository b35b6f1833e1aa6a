#pragma once

// The size of what the measured operations produce: the records of a host layout, and the
// words of the tile programs of its transfers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "vorelk/runtime.hpp"

namespace vorelk_workloads {

// The element counts of the vectors of one call of a layout's protocol record.
struct CallShape {
  std::size_t name_length = 0;
  std::size_t inputs = 0;
  std::size_t outputs = 0;

  friend bool operator==(const CallShape&, const CallShape&) = default;
};

// The element counts of every vector of a host layout.
struct LayoutShape {
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  std::size_t pages = 0;
  std::size_t attach_order = 0;
  std::vector<CallShape> calls;

  friend bool operator==(const LayoutShape&, const LayoutShape&) = default;
};

[[nodiscard]] LayoutShape layout_shape(const vorelk_runtime::HostLayout& layout);

// The records of a layout of this shape: transfers, pages, attach order entries, calls and
// host slices.
[[nodiscard]] std::size_t layout_records(const LayoutShape& shape);

// The bytes those records take (element counts times element sizes, plus the call names).
[[nodiscard]] std::size_t layout_record_bytes(const LayoutShape& shape);

// The heap bytes the layout holds: every vector's capacity times its element size, plus the
// buffers of strings too long to be kept inside the string object.
[[nodiscard]] std::size_t layout_heap_bytes(const vorelk_runtime::HostLayout& layout);

// The roles that have a program for transfers of `direction`: a command read has only the
// complete program.
[[nodiscard]] std::vector<vorelk_runtime::HostProgramRole> roles_of(
    vorelk_runtime::HostDirection direction);

// The word counts of one assembled program.
struct ProgramShape {
  std::size_t instruction_words = 0;
  std::size_t packet_words = 0;

  friend bool operator==(const ProgramShape&, const ProgramShape&) = default;
};

// The programs of every transfer of `layout` (inputs, then outputs) in every role its direction
// has, in that order, assembled at HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS and
// HOST_ZERO_READ_ADDRESS; or the first error of assembling them.
[[nodiscard]] std::expected<std::vector<ProgramShape>, vorelk_runtime::RuntimeError> program_shapes(
    const vorelk_runtime::HostLayout& layout);

// All words of those programs, instructions and packet words.
[[nodiscard]] std::uint64_t program_words(const std::vector<ProgramShape>& shapes);

}  // namespace vorelk_workloads
