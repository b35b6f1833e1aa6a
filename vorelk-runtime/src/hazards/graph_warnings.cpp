/*
 * Compares what each host binding of a graph declares with the bytes its region slices cover, and
 * reports differences as warnings, not errors. For each binding the size is worked out first, then
 * checked against dtype and shape, and then the slices are swept in file order for gaps. Inputs go
 * before outputs, and one scratch vector of byte ranges serves them all. An error on any binding
 * ends the pass, and the warnings gathered so far are not returned.
 */
#include "hazards/graph_warnings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>

#include "checked.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime::detail {

namespace {

struct ElementType {
  std::string_view name;
  std::uint64_t bytes;
};

constexpr std::array<ElementType, 14> ELEMENT_TYPES{{
    {"u8", 1},
    {"i8", 1},
    {"bool", 1},
    {"u16", 2},
    {"i16", 2},
    {"f16", 2},
    {"bf16", 2},
    {"u32", 4},
    {"i32", 4},
    {"f32", 4},
    {"u64", 8},
    {"i64", 8},
    {"f64", 8},
    {"c64", 8},
}};

// The shape's element count times `element`, saturated at the largest 64-bit value: a product
// that large differs from every file size.
std::uint64_t shape_bytes(std::span<const std::uint32_t> shape, std::uint64_t element) {
  std::uint64_t bytes = element;
  for (const std::uint32_t extent : shape) {
    // Dividing the limit by the extent tests for overflow before the multiplication can wrap; the
    // zero test comes first because it guards that division. An f32 shape of 2 by 3 goes 4, 8, 24.
    if (extent != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / extent) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    bytes *= extent;
  }
  return bytes;
}

std::expected<void, RuntimeError> binding_warnings(
    const vorelk_package::Binding& binding, LayoutPlace::Direction direction, std::uint32_t index,
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& covered,
    std::vector<GraphWarning>& warnings) {
  VORELK_TRY(const std::uint64_t size, binding_size(binding));
  if (const auto mismatch = shape_warning(binding, direction, index, size)) {
    warnings.push_back(*mismatch);
  }
  // Slices may share file bytes (a broadcast) and come in any order.
  covered.clear();
  for (const vorelk_package::RegionSlice& slice : binding.slices) {
    // binding_size has bounded every end by 64 bits.
    covered.emplace_back(slice.file_offset, slice.file_offset + slice.size);
  }
  // Pairs order by begin, then end, which the sweep below relies on. Slices already in order cost
  // only this linear check.
  if (!std::is_sorted(covered.begin(), covered.end())) {
    std::sort(covered.begin(), covered.end());
  }
  std::uint64_t cursor = 0;
  for (const auto& [begin, end] : covered) {
    // Ranges 0 to 4 and 8 to 12 leave the cursor at 4 when begin is 8, so bytes 4 to 8 are
    // reported.
    if (begin > cursor) {
      warnings.push_back(
          GraphWarning{GraphWarning::Kind::UncoveredFileBytes, direction, index, cursor, begin});
    }
    // A range can lie inside an earlier one: after 0 to 10, the range 2 to 4 must not pull the
    // cursor back, or covered bytes would be reported as a gap.
    cursor = std::max(cursor, end);
  }
  return {};
}

}  // namespace

// An unknown dtype gives no warning, as there is no element size to compare with.
std::optional<GraphWarning> shape_warning(const vorelk_package::Binding& binding,
                                          LayoutPlace::Direction direction, std::uint32_t index,
                                          std::uint64_t size) {
  // A binding without a shape says nothing of its size.
  if (const auto element = element_bytes(binding.dtype); element && !binding.shape.empty()) {
    const std::uint64_t expected = shape_bytes(binding.shape, *element);
    if (expected != size) {
      return GraphWarning{GraphWarning::Kind::ShapeMismatch, direction, index, expected, size};
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> element_bytes(std::string_view dtype) {
  for (const ElementType& type : ELEMENT_TYPES) {
    if (type.name == dtype) {
      return type.bytes;
    }
  }
  return std::nullopt;
}

std::expected<std::vector<GraphWarning>, RuntimeError> graph_warnings(
    const ExecutableGraph& graph) {
  std::vector<GraphWarning> warnings;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;  // reused for every binding
  const auto direction = [&](std::span<const vorelk_package::Binding> bindings,
                             LayoutPlace::Direction which) -> std::expected<void, RuntimeError> {
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      VORELK_CHECK(
          binding_warnings(bindings[b], which, static_cast<std::uint32_t>(b), covered, warnings));
    }
    return {};
  };
  VORELK_CHECK(direction(graph.host_inputs, LayoutPlace::Direction::Input));
  VORELK_CHECK(direction(graph.host_outputs, LayoutPlace::Direction::Output));
  return warnings;
}

}  // namespace vorelk_runtime::detail
