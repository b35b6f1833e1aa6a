/*
 * Produces filler layouts and programs whose vectors have the sizes given by a shape, at little
 * more than the cost of allocation and writing. Both entry points rely on one helper that reserves
 * first and then appends values made from the index. The contents are placeholders, while the
 * element counts follow the shape.
 */
#include "write_bound.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vorelk_workloads {
namespace {

using vorelk_package::HostCall;
using vorelk_package::HostPage;
using vorelk_package::HostSlice;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostTransfer;

// The values written depend on the index, as the records of a real layout do.
template <class T, class Make>
std::vector<T> filled(std::size_t count, Make make) {
  std::vector<T> values;
  // Reserving up front means no push_back reallocates, so each element is written once.
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(make(static_cast<std::uint32_t>(i)));
  }
  return values;
}

std::vector<HostTransfer> transfers(std::size_t count, HostDirection direction) {
  return filled<HostTransfer>(count, [direction](std::uint32_t i) {
    // The mask keeps the low 11 bits, so the value fits 16 bits and repeats every 2048 transfers:
    // index 2049 gives 1.
    return HostTransfer{direction, static_cast<std::uint16_t>(i & 0x7FF), 0x50000, i * 64, 1024};
  });
}

std::vector<HostSlice> slices(std::size_t count) {
  return filled<HostSlice>(count, [](std::uint32_t i) {
    // Widening before the multiplication keeps large offsets intact: index 1048576 times 4096 is
    // 2^32, which would wrap to 0 in 32 bits.
    return HostSlice{i, i % 64, std::uint64_t{i} * 4096, 4096};
  });
}

}  // namespace

vorelk_runtime::HostLayout write_layout(const LayoutShape& shape) {
  vorelk_runtime::HostLayout layout;
  layout.inputs = transfers(shape.inputs, HostDirection::ToTile);
  layout.outputs = transfers(shape.outputs, HostDirection::ToHost);
  auto& protocol = layout.protocol;
  protocol.startup_mark = 1;
  // Pages are numbered from 0, so the page count is the first index after them: with 3 pages, 0 to
  // 2, this is 3.
  protocol.command_page = static_cast<std::uint32_t>(shape.pages);
  protocol.pages = filled<HostPage>(shape.pages, [](std::uint32_t i) { return HostPage{i, 4096}; });
  protocol.attach_order =
      filled<std::uint32_t>(shape.attach_order, [](std::uint32_t i) { return i; });
  protocol.calls.reserve(shape.calls.size());
  for (const CallShape& call : shape.calls) {
    protocol.calls.push_back(HostCall{std::string(call.name_length, 'c'), 0, 1, slices(call.inputs),
                                      slices(call.outputs)});
  }
  return layout;
}

vorelk_exchange::TileToHostProgram write_program(const ProgramShape& shape) {
  return vorelk_exchange::TileToHostProgram{
      filled<std::uint32_t>(shape.instruction_words, [](std::uint32_t i) { return i; }),
      filled<std::uint32_t>(shape.packet_words, [](std::uint32_t i) { return ~i; })};
}

}  // namespace vorelk_workloads
