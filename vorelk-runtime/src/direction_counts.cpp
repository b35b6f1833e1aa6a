#include "direction_counts.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "bindings_end.hpp"
#include "checked.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"

namespace vorelk_runtime::detail {
namespace {

namespace ex = vorelk_exchange;
using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::RegionSlice;

// A host offset is on the 64-byte grid exactly when its file offset is.
static_assert(HOST_BINDING_ALIGNMENT % ex::LONG_PACKET_UNIT_BYTES == 0);
// Tiles a read header can name are those whose bits all lie below bit 11.
static_assert((ex::MAX_HOST_READ_TILE & (ex::MAX_HOST_READ_TILE + 1)) == 0);

// Every packet of an input starts inside the host-read window.
constexpr std::uint64_t MAX_TO_TILE_BYTES =
    ex::EXCHANGE_ADDRESS_END - ex::EXCHANGE_ADDRESS_BASE + ex::HOST_TO_TILE_LONG_MAX_BYTES;

// The counts of one binding's region slices, gathered in the loop that sizes it. That loop only
// notes, without a branch, whether every region slice is of the common kind (an input of at most
// one Long packet on the 64-byte grid, one packet per page it touches; an output of Long packets
// only, one transfer); a binding that is not is counted again, slice by slice, once sized. The
// values of a region slice that does not lie within 32 bits on the host side are of no meaning;
// sizing then fails the binding, and its counts are never used.
template <bool TO_TILE>
struct SlicewiseCounts {
  const Binding& binding;
  std::uint64_t page_base;
  std::uint64_t page_crossings = 0;
  // Inputs: the bits of every file offset and size, and the largest size less one (an empty
  // slice's wraps to the largest value).
  std::uint64_t offset_and_size_bits = 0;
  std::uint64_t largest_less_one = 0;
  // Outputs: whether any is not of Long packets only.
  bool uncommon_output = false;

  void operator()(const RegionSlice& region) {
    const auto host = static_cast<std::uint32_t>(page_base + region.file_offset);
    const auto bytes = static_cast<std::uint32_t>(region.size);
    page_crossings += (host + (bytes - 1)) / HOST_PAGE_BYTES - host / HOST_PAGE_BYTES;
    if constexpr (TO_TILE) {
      offset_and_size_bits |= region.file_offset | region.size;
      largest_less_one = std::max(largest_less_one, region.size - 1);
    } else {
      uncommon_output |= region.tile > ex::MAX_HOST_TILE ||
                         !ex::tile_to_host_long_only(static_cast<std::uint16_t>(region.tile),
                                                     region.tile_address, host, bytes);
    }
  }

  bool common() const {
    if constexpr (TO_TILE) {
      return offset_and_size_bits % ex::LONG_PACKET_UNIT_BYTES == 0 &&
             largest_less_one < ex::HOST_TO_TILE_LONG_MAX_BYTES;
    } else {
      return !uncommon_output;
    }
  }

  // The binding's counts, or nothing when a region slice certainly makes the build fail.
  std::optional<DirectionCounts> counts() const {
    const std::size_t slices = binding.slices.size() + page_crossings;
    if (common()) [[likely]] {
      return DirectionCounts{slices, TO_TILE ? slices : binding.slices.size()};
    }
    std::size_t transfers = 0;
    for (const RegionSlice& region : binding.slices) {
      if (region.size == 0 || !std::in_range<std::uint16_t>(region.tile) ||
          (TO_TILE && region.size > MAX_TO_TILE_BYTES)) {
        return std::nullopt;
      }
      const auto host = static_cast<std::uint32_t>(page_base + region.file_offset);
      const auto bytes = static_cast<std::uint32_t>(region.size);
      if constexpr (TO_TILE) {
        transfers += static_cast<std::size_t>(ex::host_to_tile_packet_count(host, bytes));
      } else {
        if (!ex::tile_to_host_shape(static_cast<std::uint16_t>(region.tile), region.tile_address,
                                    host, bytes)) {
          return std::nullopt;
        }
        ++transfers;
      }
    }
    return DirectionCounts{slices, transfers};
  }
};

// The walk's view of one direction: sizes each binding (in closed form when it is a regular
// binding of short inputs, else in one loop over its region slices that also counts them) and
// adds its counts once it is found to end within 32 bits.
template <bool TO_TILE>
class DirectionCounter {
 public:
  explicit DirectionCounter(SizedDirection& direction) : direction_(direction) {}

  std::expected<std::uint64_t, RuntimeError> size(std::uint64_t page_base, const Binding& binding) {
    if constexpr (TO_TILE) {
      if (const auto regular = regular_short_inputs(page_base, binding)) {
        pending_ = DirectionCounts{regular->slices, regular->slices};
        pending_fails_ = false;
        pending_in_window_ = regular->in_window;
        return regular->size;
      }
    }
    SlicewiseCounts<TO_TILE> slicewise{binding, page_base};
    VORELK_TRY(const std::uint64_t size, size_binding(binding, slicewise));
    const auto counts = slicewise.counts();
    pending_ = counts.value_or(DirectionCounts{});
    pending_fails_ = !counts;
    pending_in_window_ = false;
    return size;
  }

  void sized(std::uint64_t size) {
    direction_.sizes.push_back(size);
    direction_.short_inputs_in_window.push_back(pending_in_window_);
    stopped_ |= pending_fails_;
    if (!stopped_) {
      direction_.counts.slices += pending_.slices;
      direction_.counts.transfers += pending_.transfers;
    }
  }

 private:
  SizedDirection& direction_;
  // The counts of the binding being sized, or whether it certainly fails.
  DirectionCounts pending_;
  bool pending_fails_ = false;
  bool pending_in_window_ = false;
  bool stopped_ = false;
};

}  // namespace

template <bool TO_TILE>
std::expected<SizedDirection, RuntimeError> size_and_count(std::span<const Binding> bindings) {
  SizedDirection direction{};
  direction.sizes.reserve(bindings.size());
  direction.short_inputs_in_window.reserve(bindings.size());
  DirectionCounter<TO_TILE> counter(direction);
  VORELK_TRY(direction.end, walk_bindings(bindings, HOST_DATA_START, counter));
  return direction;
}

template std::expected<SizedDirection, RuntimeError> size_and_count<true>(
    std::span<const Binding> bindings);
template std::expected<SizedDirection, RuntimeError> size_and_count<false>(
    std::span<const Binding> bindings);

// The slices are compared with the progression of the first; the end is checked in closed form
// before any slice is read, so the progression cannot wrap.
std::optional<RegularShortInputs> regular_short_inputs(std::uint64_t page_base,
                                                       const Binding& binding) {
  const std::span<const RegionSlice> regions = binding.slices;
  if (regions.empty()) {
    return std::nullopt;
  }
  const std::uint64_t first = regions.front().file_offset;
  const std::uint64_t size = regions.front().size;
  const std::uint64_t count = regions.size();
  if (size == 0 || size > ex::HOST_TO_TILE_LONG_MAX_BYTES ||
      (first | size) % ex::LONG_PACKET_UNIT_BYTES != 0 ||
      count > (std::numeric_limits<std::uint64_t>::max() - first) / size) {
    return std::nullopt;
  }
  std::uint64_t expected = first;
  // The bits of every tile and tile address, and the farthest start past the window's base
  // (below the base the difference wraps far above the window).
  std::uint32_t tile_bits = 0;
  std::uint32_t address_bits = 0;
  std::uint32_t farthest = 0;
  for (const RegionSlice& region : regions) {
    if (((region.file_offset ^ expected) | (region.size ^ size)) != 0) {
      return std::nullopt;
    }
    expected += size;
    tile_bits |= region.tile;
    address_bits |= region.tile_address;
    farthest = std::max(farthest, region.tile_address - ex::EXCHANGE_ADDRESS_BASE);
  }
  constexpr std::uint32_t WINDOW_BYTES = ex::EXCHANGE_ADDRESS_END - ex::EXCHANGE_ADDRESS_BASE;
  const bool in_window = tile_bits <= ex::MAX_HOST_READ_TILE &&
                         address_bits % ex::EXCHANGE_ADDRESS_UNIT_BYTES == 0 &&
                         farthest <= WINDOW_BYTES - size;
  return RegularShortInputs{first + count * size,
                            count + page_crossings(page_base + first, size, count), in_window};
}

// Stretch i starts at first + i * size. Its offset within its page repeats with a period of
// 4096 / gcd(size, 4096) stretches (at most 64 for a multiple of 64), so one period is counted
// and multiplied; the rest of a period is counted stretch by stretch.
std::uint64_t page_crossings(std::uint64_t first, std::uint64_t size, std::uint64_t count) {
  const auto crosses = [first, size](std::uint64_t index) -> std::uint64_t {
    return (first + index * size) % HOST_PAGE_BYTES + size > HOST_PAGE_BYTES ? 1 : 0;
  };
  const std::uint64_t period =
      HOST_PAGE_BYTES / std::min<std::uint64_t>(size & (~size + 1), HOST_PAGE_BYTES);
  std::uint64_t per_period = 0;
  for (std::uint64_t index = 0; index < period; ++index) {
    per_period += crosses(index);
  }
  std::uint64_t crossings = count / period * per_period;
  for (std::uint64_t index = 0; index < count % period; ++index) {
    crossings += crosses(index);
  }
  return crossings;
}

}  // namespace vorelk_runtime::detail
