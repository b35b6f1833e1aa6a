/*
 * Lays the bindings of each direction end to end as file ranges, walks the host slices in host
 * order, and finds for a slice its owning binding and its place in tile memory. The DirectionMap
 * constructor fills the range tables before its slice walk, because binding_of searches them.
 * read_host_map builds both directions from the layout's first call, hands them their sources,
 * then works out how many pages to draw and how wide the axis is.
 */
#include "host_map/model.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace hostx::host_map {
namespace {

// Unsigned addition wraps, so a sum below `left` means overflow. Stopping at the maximum keeps the
// starts ascending, which the binary search in binding_of relies on.
std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) {
  const std::uint64_t sum = left + right;
  return sum < left ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The tuple holds references into `slice`, so it must not outlive it. Size and file offset break
// ties between slices at the same place.
auto host_order_key(const vorelk_package::HostSlice& slice) {
  return std::tie(slice.page, slice.page_offset, slice.size, slice.file_offset);
}

}  // namespace

DirectionMap::DirectionMap(std::span<const vorelk_package::Binding> bindings,
                           std::span<const vorelk_package::HostSlice> slices)
    : bindings_(bindings), slices_(slices) {
  starts_.reserve(bindings.size());
  sizes_.reserve(bindings.size());
  for (const vorelk_package::Binding& binding : bindings) {
    // A binding too large to size cannot have been laid out; it is drawn as owning nothing.
    const std::uint64_t size = vorelk_runtime::binding_size(binding).value_or(0);
    // The start is the total before this binding: sizes 100, 0, 50 give starts 0, 100, 100 and a
    // total of 150.
    starts_.push_back(total_bytes_);
    sizes_.push_back(size);
    total_bytes_ = saturating_add(total_bytes_, size);
  }

  // The builder emits slices in host order when region slices come sorted: no order needed.
  const bool in_host_order =
      std::is_sorted(slices.begin(), slices.end(), [](const auto& left, const auto& right) {
        return host_order_key(left) < host_order_key(right);
      });
  // An empty order_ means that positions are already slice indices; slice() and source_at both
  // test for that.
  if (!in_host_order) {
    order_.resize(slices.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::sort(order_.begin(), order_.end(), [slices](std::size_t left, std::size_t right) {
      return host_order_key(slices[left]) < host_order_key(slices[right]);
    });
  }

  listed_pages_.resize(std::min(bindings.size(), LISTED_BINDINGS));
  std::size_t binding = NO_BINDING;
  for (std::size_t position = 0; position < slices.size(); ++position) {
    const vorelk_package::HostSlice& placed = slice(position);
    // The previous slice's binding serves as the hint, which spares most walks the binary search.
    binding = binding_of(placed.file_offset, binding);
    if (binding == NO_BINDING) {
      has_unplaced_ = true;
    } else if (binding < listed_pages_.size()) {
      PageSpan& span = listed_pages_[binding];
      span.first = std::min<std::uint64_t>(span.first, placed.page);
      span.last = std::max<std::uint64_t>(span.last, placed.page);
    }
  }
}

// Bindings of size 0 own nothing; the last binding starting at or below the offset is the only
// one that can own it.
std::size_t DirectionMap::binding_of(std::uint64_t file_offset, std::size_t hint) const {
  if (hint != NO_BINDING) {
    if (owns(hint, file_offset)) {
      return hint;
    }
    if (owns(hint + 1, file_offset)) {
      return hint + 1;
    }
  }
  // Steps back from the first start above the offset. With starts 0, 100, 100 and sizes 100, 0,
  // 50, offset 120 lands on binding 2, past the empty binding 1. As the first start is 0, begin()
  // comes back only when there are no bindings.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), file_offset);
  if (after == starts_.begin()) {
    return NO_BINDING;
  }
  const auto binding = static_cast<std::size_t>(after - starts_.begin() - 1);
  // An offset past the end of the last binding still lands on it, so ownership has to be checked.
  return owns(binding, file_offset) ? binding : NO_BINDING;
}

// The runs of the sources follow one another in the order of the host slices (not host order),
// so the run that holds a slice is found by its first position.
std::optional<DirectionMap::Source> DirectionMap::source_at(std::size_t position) const {
  // The runs count slices as the layout lists them, so a host order position is translated first.
  const std::size_t index = order_.empty() ? position : order_[position];
  const auto after =
      std::upper_bound(sources_.begin(), sources_.end(), index,
                       [](std::size_t at, const vorelk_runtime::RegionSliceSource& source) {
                         return at < source.host_slices.first;
                       });
  if (after == sources_.begin()) {
    return std::nullopt;
  }
  const vorelk_runtime::RegionSliceSource& source = *std::prev(after);
  // The search proves only that the run starts at or before `index`, so the subtraction cannot
  // wrap; a run of 3 from 4 holds 4 to 6 and rejects 7. The other two tests guard the indexing
  // below.
  if (index - source.host_slices.first >= source.host_slices.count ||
      source.binding >= bindings_.size() ||
      source.region_slice >= bindings_[source.binding].slices.size()) {
    return std::nullopt;
  }
  const vorelk_package::RegionSlice& region = bindings_[source.binding].slices[source.region_slice];
  // The sources are known only for a layout that matches its graph, where the slice lies in its
  // region slice's part of the file; anything else is left unnamed.
  const std::uint64_t file_offset = slices_[index].file_offset;
  if (file_offset < starts_[source.binding] ||
      file_offset - starts_[source.binding] < region.file_offset) {
    return std::nullopt;
  }
  // For a binding starting at 100 and a region slice at 16 within it, file offset 120 is 20 into
  // the binding, so 4 bytes past the region's tile address.
  const std::uint64_t in_binding = file_offset - starts_[source.binding];
  return Source{source.region_slice, region.tile,
                std::uint64_t{region.tile_address} + (in_binding - region.file_offset)};
}

// Tries the entry at position `page` first, which hits at once when the records are listed by
// index from 0, and searches them all otherwise.
std::uint64_t HostMap::page_bytes(std::uint64_t page) const {
  if (page < protocol_pages.size() && protocol_pages[page].index == page) {
    return protocol_pages[page].size;
  }
  const auto found =
      std::find_if(protocol_pages.begin(), protocol_pages.end(),
                   [page](const vorelk_package::HostPage& entry) { return entry.index == page; });
  return found != protocol_pages.end() ? found->size : vorelk_exchange::HOST_PAGE_BYTES;
}

HostMap read_host_map(const vorelk_runtime::ExecutableGraph& graph,
                      const vorelk_runtime::HostLayout& layout) {
  HostMap map;
  const vorelk_package::HostExchange& protocol = layout.protocol;
  map.call_count = protocol.calls.size();
  const std::span<const vorelk_package::HostSlice> no_slices;
  // Without a call both directions keep their bindings but have no slices.
  const bool has_call = !protocol.calls.empty();
  map.directions[lane_index(Direction::In)] =
      DirectionMap(graph.host_inputs, has_call ? protocol.calls.front().inputs : no_slices);
  map.directions[lane_index(Direction::Out)] =
      DirectionMap(graph.host_outputs, has_call ? protocol.calls.front().outputs : no_slices);
  // Comes after both maps are assigned, since assigning a DirectionMap replaces its sources too.
  // Without sources, source_at finds nothing.
  if (auto sources = vorelk_runtime::layout_sources(graph, layout)) {
    map.directions[lane_index(Direction::In)].set_sources(std::move(sources->inputs));
    map.directions[lane_index(Direction::Out)].set_sources(std::move(sources->outputs));
  }

  map.protocol_pages = protocol.pages;
  map.has_command_page = !protocol.pages.empty();
  map.command_page = protocol.command_page;
  map.command_offset = protocol.command_offset;
  map.axis_bytes = vorelk_exchange::HOST_PAGE_BYTES;
  for (const vorelk_package::HostPage& page : protocol.pages) {
    // An index becomes a count by adding 1, after widening so that the largest index does not
    // wrap.
    map.page_count = std::max<std::uint64_t>(map.page_count, std::uint64_t{page.index} + 1);
    map.axis_bytes = std::max(map.axis_bytes, page.size);
  }
  if (map.has_command_page) {
    map.page_count = std::max<std::uint64_t>(map.page_count, map.command_page + 1ULL);
  }
  for (const DirectionMap& direction : map.directions) {
    if (direction.slice_count() > 0) {
      // The last slice in host order has the highest page, so one look per direction is enough.
      const std::uint64_t last = direction.slice(direction.slice_count() - 1).page;
      map.page_count = std::max<std::uint64_t>(map.page_count, last + 1);
    }
  }
  return map;
}

}  // namespace hostx::host_map
