#pragma once

// What the fast layout learns of a binding before it lays anything out: its size, exactly how
// many host slices and transfers it adds to the layout, whether every region slice of it plans,
// and which kernel lays it out. One loop over the binding's region slices finds all of it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "layout/layout_direction.hpp"
#include "vorelk/package.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// The records a binding, or a direction, adds to the layout.
struct LayoutCounts {
  std::size_t slices = 0;
  std::size_t transfers = 0;

  friend bool operator==(const LayoutCounts&, const LayoutCounts&) = default;
};

// The kernel that lays a binding out.
enum class BindingKind : std::uint8_t {
  // Inputs each of whose page pieces is exactly one planned packet: in practice region slices
  // of at most one Long packet on the 64-byte grid, the way sharded inputs come.
  ShortInputs,
  // Any other inputs.
  GeneralInputs,
  // Outputs: a host slice for each page touched and one transfer for each region slice.
  Outputs,
};

struct BindingClass {
  std::uint64_t size = 0;  // what binding_size gives
  LayoutCounts counts;     // exact when `plannable`
  BindingKind kind = BindingKind::Outputs;
  // Every region slice lies within 32 bits on the host side, has a tile that narrows to 16
  // bits, and plans. When false, the build fails at one of them or earlier.
  bool plannable = true;
  // The first region slice whose tile does not narrow or that does not plan, where the class
  // was found slice by slice, and the binding's transfers before it.
  std::optional<std::size_t> first_refused;
  std::size_t transfers_before_refused = 0;

  friend bool operator==(const BindingClass&, const BindingClass&) = default;
};

// The class of a binding of `direction` at host offset `page_base` (a multiple of
// HOST_BINDING_ALIGNMENT). Fails as binding_size does.
[[nodiscard]] std::expected<BindingClass, RuntimeError> classify_binding(
    LayoutDirection direction, std::uint64_t page_base, const vorelk_package::Binding& binding);

// The page pieces of `count` stretches of `size` bytes (not 0) laid end to end from host offset
// `first`, in time independent of `count`.
[[nodiscard]] std::uint64_t pieces_of_run(std::uint64_t first, std::uint64_t size,
                                          std::uint64_t count);

// A binding placed, with its class.
struct ClassifiedBinding {
  std::uint64_t page_base;   // its host offset
  std::uint64_t file_start;  // its offset in the direction's file
  BindingClass binding_class;
};

// A direction's bindings laid out from HOST_DATA_START.
struct ClassifiedDirection {
  std::uint32_t end = 0;  // what host_bindings_end gives
  std::vector<ClassifiedBinding> bindings;
  LayoutCounts counts;  // the sums over the bindings
  // Every binding is plannable, and the direction's file ends within 64 bits.
  bool plannable = true;
};

// Classifies the bindings of `direction`; fails as host_bindings_end(bindings, HOST_DATA_START)
// does.
[[nodiscard]] std::expected<ClassifiedDirection, RuntimeError> classify_direction(
    LayoutDirection direction, std::span<const vorelk_package::Binding> bindings);

}  // namespace vorelk_runtime::detail
