/*
 * Measures layouts and tile programs in two ways: by the elements they contain and by the heap
 * memory they occupy. A layout is first reduced to a shape of element counts, from which the
 * record and byte totals follow without the layout itself. Heap use is read from the real layout,
 * because spare capacity is not part of a shape. Programs are assembled once to learn their word
 * counts, and those shapes are then summed.
 */
#include "result_measures.hpp"

#include <functional>
#include <string>

namespace vorelk_workloads {
namespace {

using vorelk_package::HostCall;
using vorelk_package::HostPage;
using vorelk_package::HostSlice;
using vorelk_runtime::HostTransfer;

// Counts reserved room, not used elements: five 4-byte values in a vector of capacity 8 take 32
// bytes.
template <class T>
std::size_t capacity_bytes(const std::vector<T>& values) {
  return values.capacity() * sizeof(T);
}

// The heap buffer of a string, none while the string is kept inside the object itself.
std::size_t heap_bytes(const std::string& text) {
  // Finds out where the characters live by testing whether their address falls within the string
  // object's own bytes. The std comparison objects are used because they order unrelated pointers
  // consistently, which the built-in operators do not promise.
  const auto* object = reinterpret_cast<const char*>(&text);
  const char* data = text.data();
  const bool inside =
      std::greater_equal<>()(data, object) && std::less<>()(data, object + sizeof(text));
  // The extra byte is the terminator, which capacity() leaves out: a heap buffer of capacity 31
  // takes 32 bytes.
  return inside ? 0 : text.capacity() + 1;
}

}  // namespace

LayoutShape layout_shape(const vorelk_runtime::HostLayout& layout) {
  LayoutShape shape{.inputs = layout.inputs.size(),
                    .outputs = layout.outputs.size(),
                    .pages = layout.protocol.pages.size(),
                    .attach_order = layout.protocol.attach_order.size(),
                    .calls = {}};
  for (const HostCall& call : layout.protocol.calls) {
    shape.calls.push_back(CallShape{call.name.size(), call.inputs.size(), call.outputs.size()});
  }
  return shape;
}

std::size_t layout_records(const LayoutShape& shape) {
  std::size_t records = shape.inputs + shape.outputs + shape.pages + shape.attach_order;
  for (const CallShape& call : shape.calls) {
    // The 1 is the call itself, so a call with two inputs and one output adds four records. Its
    // name adds none.
    records += 1 + call.inputs + call.outputs;
  }
  return records;
}

std::size_t layout_record_bytes(const LayoutShape& shape) {
  std::size_t bytes = (shape.inputs + shape.outputs) * sizeof(HostTransfer) +
                      shape.pages * sizeof(HostPage) + shape.attach_order * sizeof(std::uint32_t);
  for (const CallShape& call : shape.calls) {
    // The name counts by its length, without terminator or spare capacity and even when it is
    // stored inside the HostCall, so this total can differ from layout_heap_bytes.
    bytes += sizeof(HostCall) + call.name_length + (call.inputs + call.outputs) * sizeof(HostSlice);
  }
  return bytes;
}

std::size_t layout_heap_bytes(const vorelk_runtime::HostLayout& layout) {
  const auto& protocol = layout.protocol;
  // The buffer of calls already includes each HostCall object with any name stored inside it, so
  // the loop below adds only the separate buffers those objects own.
  std::size_t bytes = capacity_bytes(layout.inputs) + capacity_bytes(layout.outputs) +
                      capacity_bytes(protocol.pages) + capacity_bytes(protocol.attach_order) +
                      capacity_bytes(protocol.calls);
  for (const HostCall& call : protocol.calls) {
    bytes += heap_bytes(call.name) + capacity_bytes(call.inputs) + capacity_bytes(call.outputs);
  }
  return bytes;
}

std::vector<vorelk_runtime::HostProgramRole> roles_of(vorelk_runtime::HostDirection direction) {
  using vorelk_runtime::HostProgramRole;
  if (direction == vorelk_runtime::HostDirection::CommandRead) {
    return {HostProgramRole::Complete};
  }
  return {HostProgramRole::Complete, HostProgramRole::Coordinator, HostProgramRole::Source};
}

std::expected<std::vector<ProgramShape>, vorelk_runtime::RuntimeError> program_shapes(
    const vorelk_runtime::HostLayout& layout) {
  std::vector<ProgramShape> shapes;
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      for (const auto role : roles_of(transfer.direction)) {
        const auto program = vorelk_runtime::assemble_host_program(
            transfer, role, vorelk_runtime::HOST_PACKET_ADDRESS,
            vorelk_runtime::HOST_COMMAND_ADDRESS, vorelk_runtime::HOST_ZERO_READ_ADDRESS);
        if (!program) {
          // Shapes gathered so far are discarded, so a caller gets either all programs or none.
          return std::unexpected(program.error());
        }
        // Only the two counts are kept. The program is freed at the end of each turn, so one
        // program at a time is held.
        shapes.push_back(ProgramShape{program->instructions.size(), program->packet_words.size()});
      }
    }
  }
  return shapes;
}

std::uint64_t program_words(const std::vector<ProgramShape>& shapes) {
  std::uint64_t words = 0;
  for (const ProgramShape& shape : shapes) {
    words += shape.instruction_words + shape.packet_words;
  }
  return words;
}

}  // namespace vorelk_workloads
