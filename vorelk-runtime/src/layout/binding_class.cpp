#include "layout/binding_class.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

#include "checked.hpp"
#include "layout/binding_walk.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// A regular binding of short inputs: region slices of one size, a whole number of 64-byte units
// up to one Long packet, following one another in the file from the first, which lies on the
// 64-byte grid (slice i at first + i * size), the way sharded inputs come. Its size is
// first + count * size, checked before any slice is read, so no offset in it can pass its width.
// Its slices are a run of short stretches (is_short_stretch_size) at host offsets on the 64-byte
// grid: every page piece of them is one planned packet when its largest tile, every tile address,
// its lowest tile address and its highest one pass short_stretches_are_single_packets.
// Nothing when the binding is not such a binding, does not end within 32 bits on the host side,
// or is not proven so; the binding is then classified slice by slice.
std::optional<BindingClass> classify_regular_short_inputs(std::uint64_t page_base,
                                                          const Binding& binding) {
  const std::span<const RegionSlice> regions = binding.slices;
  if (regions.empty() || page_base > U32_MAX) {
    return std::nullopt;
  }
  const std::uint64_t first = regions.front().file_offset;
  const std::uint64_t size = regions.front().size;
  const std::uint64_t count = regions.size();
  const std::uint64_t host_room = U32_MAX - page_base;
  if (!ex::is_short_stretch_size(size) || first % ex::LONG_PACKET_UNIT_BYTES != 0 ||
      first > host_room || count > (host_room - first) / size) {
    return std::nullopt;
  }
  std::uint64_t file_offset = first;
  std::uint32_t largest_tile = 0;
  std::uint64_t off_grid = 0;
  std::uint32_t lowest_address = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t highest_address = 0;
  for (const RegionSlice& region : regions) {
    if (region.file_offset != file_offset || region.size != size) {
      return std::nullopt;
    }
    largest_tile = std::max(largest_tile, region.tile);
    off_grid += ex::on_window_grid(region.tile_address) ? std::uint64_t{0} : std::uint64_t{1};
    lowest_address = std::min(lowest_address, region.tile_address);
    highest_address = std::max(highest_address, region.tile_address);
    file_offset += size;
  }
  if (!ex::short_stretches_are_single_packets(largest_tile, off_grid == 0, lowest_address,
                                              highest_address, static_cast<std::uint32_t>(size))) {
    return std::nullopt;
  }
  const std::uint64_t pieces = pieces_of_run(page_base + first, size, count);
  return BindingClass{
      file_offset, LayoutCounts{pieces, pieces}, BindingKind::ShortInputs, true, std::nullopt, 0};
}

// Any binding, region slice by region slice: each is sized, and each placed within 32 bits on
// the host side is counted and proven by the transfer shape of its direction (one that is not
// fails the sizing walk, so nothing else is learnt of it). An input has exactly one packet in
// each page piece when its packets are as many as its pieces, since packets never cross a page.
template <LayoutDirection DIRECTION>
std::expected<BindingClass, RuntimeError> classify_slice_by_slice(std::uint64_t page_base,
                                                                  const Binding& binding) {
  constexpr bool INPUTS = DIRECTION == LayoutDirection::Inputs;
  std::uint64_t size = 0;
  LayoutCounts counts;
  bool plannable = true;
  bool one_packet_per_piece = true;
  std::optional<std::size_t> first_refused;
  std::size_t transfers_before_refused = 0;
  for (std::size_t index = 0; index < binding.slices.size(); ++index) {
    const RegionSlice& region = binding.slices[index];
    if (region_end_overflows(region)) {
      return std::unexpected(binding_size_overflow());
    }
    const std::uint64_t end = region.file_offset + region.size;
    size = std::max(size, end);
    if (end > U32_MAX || page_base > U32_MAX - end) {
      // Past 32 bits of host memory: sizing the binding fails.
      plannable = false;
      continue;
    }
    if (region.tile > std::numeric_limits<std::uint16_t>::max()) [[unlikely]] {
      plannable = false;
      if (!first_refused) {
        first_refused = index;
        transfers_before_refused = counts.transfers;
      }
      continue;
    }
    const auto tile = static_cast<std::uint16_t>(region.tile);
    const auto host_offset = static_cast<std::uint32_t>(page_base + region.file_offset);
    const auto bytes = static_cast<std::uint32_t>(region.size);
    const std::uint64_t pieces = ex::pages_touched(host_offset, bytes, ex::HOST_PAGE_BYTES);
    const auto shape = INPUTS
                           ? ex::host_to_tile_shape(tile, region.tile_address, host_offset, bytes)
                           : ex::tile_to_host_shape(tile, region.tile_address, host_offset, bytes);
    if (!shape) [[unlikely]] {
      plannable = false;
      if (!first_refused) {
        first_refused = index;
        transfers_before_refused = counts.transfers;
      }
      continue;
    }
    counts.slices += pieces;
    counts.transfers += INPUTS ? shape->packet_count : 1;
    one_packet_per_piece = one_packet_per_piece && shape->packet_count == pieces;
  }
  const BindingKind kind = !INPUTS                ? BindingKind::Outputs
                           : one_packet_per_piece ? BindingKind::ShortInputs
                                                  : BindingKind::GeneralInputs;
  return BindingClass{size, counts, kind, plannable, first_refused, transfers_before_refused};
}

}  // namespace

// The stretches' offsets within their pages repeat every HOST_PAGE_BYTES / gcd(size,
// HOST_PAGE_BYTES) stretches, so one period is counted and multiplied, and the rest are counted
// one by one.
std::uint64_t pieces_of_run(std::uint64_t first, std::uint64_t size, std::uint64_t count) {
  const auto pieces_of_first = [first, size](std::uint64_t stretches) {
    std::uint64_t pieces = 0;
    for (std::uint64_t index = 0; index < stretches; ++index) {
      pieces += ex::pages_touched(first + index * size, size, ex::HOST_PAGE_BYTES);
    }
    return pieces;
  };
  const std::uint64_t period =
      ex::HOST_PAGE_BYTES / std::gcd(size, std::uint64_t{ex::HOST_PAGE_BYTES});
  return count / period * pieces_of_first(period) + pieces_of_first(count % period);
}

std::expected<BindingClass, RuntimeError> classify_binding(LayoutDirection direction,
                                                           std::uint64_t page_base,
                                                           const Binding& binding) {
  if (direction == LayoutDirection::Outputs) {
    return classify_slice_by_slice<LayoutDirection::Outputs>(page_base, binding);
  }
  if (const auto regular = classify_regular_short_inputs(page_base, binding)) {
    return *regular;
  }
  return classify_slice_by_slice<LayoutDirection::Inputs>(page_base, binding);
}

// Each binding is classified at the base that the sizing walk gives it; its file starts where
// the previous binding's file ends.
std::expected<ClassifiedDirection, RuntimeError> classify_direction(
    LayoutDirection direction, std::span<const Binding> bindings) {
  ClassifiedDirection result;
  result.bindings.reserve(bindings.size());
  std::uint64_t file_cursor = 0;
  const auto classify_next =
      [&](std::uint64_t page_base,
          const Binding& binding) -> std::expected<std::uint64_t, RuntimeError> {
    VORELK_TRY(const BindingClass binding_class, classify_binding(direction, page_base, binding));
    result.bindings.push_back(ClassifiedBinding{page_base, file_cursor, binding_class});
    result.counts.slices += binding_class.counts.slices;
    result.counts.transfers += binding_class.counts.transfers;
    // A file beyond 64 bits fails the build with the direction's size overflow.
    const bool file_fits =
        binding_class.size <= std::numeric_limits<std::uint64_t>::max() - file_cursor;
    result.plannable = result.plannable && binding_class.plannable && file_fits;
    if (file_fits) {
      file_cursor += binding_class.size;
    }
    return binding_class.size;
  };
  VORELK_TRY(result.end, walk_bindings(bindings, HOST_DATA_START, classify_next));
  return result;
}

}  // namespace vorelk_runtime::detail
