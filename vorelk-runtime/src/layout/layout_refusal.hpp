#pragma once

// A refusal of the host layout as the step that refuses it knows it: which rule the graph
// breaks, at which binding and region slice of which direction, and the numbers the rule was
// judged on. It becomes the builder's RuntimeError (`error`, today's message) at the public
// boundary, and locate_host_layout_failure words it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "layout/layout_direction.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// The rule of the layout that a refused graph breaks, in the order the layout tests them.
enum class LayoutRule : std::uint8_t {
  // Sizing: a region slice ends past 2^64 bytes of its binding's file (`slice`).
  RegionEndPast64Bits,
  // Sizing: the binding, at host offset `base` with `size` bytes, ends past 32 bits of host
  // memory; `slice` is the region slice that ends it farthest (the first of equals), if any.
  BindingEndPast32Bits,
  // The data ends at host offset `end` (the binding named ends it), so the command page after
  // the data pages would start past 32 bits.
  CommandPagePast32Bits,
  // Placing a region slice at host offset `host_offset`: its host offset, tile or byte count
  // does not narrow, or it lies past the end of its direction's file.
  Placing,
  // The exchange's planner refuses the region slice's transfer at host offset `host_offset`.
  Planning,
  // The layout holds more transfers than a call's phase count can hold.
  PhaseCount,
  // The command read's program does not assemble.
  CommandRead,
  // The complete program of an output's transfer does not assemble at the fixed tile addresses.
  OutputProgram,
  // An output's program assembles but its tile bytes run past a send's reach.
  PastSendReach,
};

struct LayoutRefusal {
  explicit LayoutRefusal(RuntimeError refused, LayoutRule broken,
                         LayoutDirection side = LayoutDirection::Inputs,
                         std::optional<std::size_t> at_binding = std::nullopt,
                         std::optional<std::size_t> at_slice = std::nullopt,
                         std::size_t transfers_before = 0)
      : error(std::move(refused)),
        rule(broken),
        direction(side),
        binding(at_binding),
        slice(at_slice),
        transfers(transfers_before) {}

  RuntimeError error;
  LayoutRule rule;
  LayoutDirection direction = LayoutDirection::Inputs;
  std::optional<std::size_t> binding;
  std::optional<std::size_t> slice;
  // The transfers of the direction laid out before the region slice (the command read
  // included), or the index of the refused transfer of the assembly rules.
  std::size_t transfers = 0;
  std::uint64_t base = 0;         // the binding's host offset
  std::uint64_t size = 0;         // BindingEndPast32Bits: the binding's size
  std::uint64_t end = 0;          // CommandPagePast32Bits: the data end
  std::uint64_t host_offset = 0;  // Placing, Planning: the region slice's host offset
};

}  // namespace vorelk_runtime::detail
