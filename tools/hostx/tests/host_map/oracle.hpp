#pragma once

// The host map tests' own account of a layout, worked out without the renderer's code: the
// binding of every host slice found by walking each direction's bindings in order, the slices
// of every page, and whether a page's lane is filled by one binding.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "vorelk/runtime.hpp"
#include "vorelk/runtime/layout_sources.hpp"

namespace host_map_test {

inline constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

struct OracleSlice {
  std::uint64_t page = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::size_t binding = NONE;
  std::uint64_t file_offset = 0;
  // What its title says of its region slice ("; region slice R, tile T at 0xA"), when the
  // layout's sources are known.
  std::string source;
};

// What a lane of a page holds, for the folding rule: nothing, only slices of one binding that
// cover the whole page, or anything else.
struct LaneState {
  enum class Kind { Empty, Filled, Other } kind = Kind::Empty;
  std::size_t binding = NONE;
  friend bool operator==(const LaneState&, const LaneState&) = default;
};

struct Oracle {
  std::array<std::vector<std::uint64_t>, 2> binding_sizes;
  std::array<std::map<std::uint64_t, std::vector<OracleSlice>>, 2> pages;  // sorted by offset
  std::array<std::size_t, 2> slice_counts{};
  std::uint64_t page_count = 0;
  std::uint64_t command_page = 0;
  bool has_command_page = false;

  [[nodiscard]] const std::vector<OracleSlice>& on_page(std::size_t lane,
                                                        std::uint64_t page) const {
    static const std::vector<OracleSlice> none;
    const auto found = pages[lane].find(page);
    return found == pages[lane].end() ? none : found->second;
  }

  [[nodiscard]] LaneState state(std::size_t lane, std::uint64_t page) const {
    const auto& slices = on_page(lane, page);
    if (slices.empty()) {
      return {};
    }
    std::uint64_t covered = 0;  // [0, covered) is covered, the slices taken by offset
    for (const OracleSlice& slice : slices) {
      if (slice.binding == NONE || slice.binding != slices.front().binding ||
          slice.offset > covered) {
        return {LaneState::Kind::Other, NONE};
      }
      covered = std::max(covered, slice.offset + slice.size);
    }
    return covered >= 4096 ? LaneState{LaneState::Kind::Filled, slices.front().binding}
                           : LaneState{LaneState::Kind::Other, NONE};
  }

  // Whether another slice of the lane starts where `slice` does on its page.
  [[nodiscard]] bool shared_offset(std::size_t lane, std::uint64_t page,
                                   const OracleSlice& slice) const {
    const auto& slices = on_page(lane, page);
    return std::count_if(slices.begin(), slices.end(), [&](const OracleSlice& other) {
             return std::min<std::uint64_t>(other.offset, 4096) ==
                    std::min<std::uint64_t>(slice.offset, 4096);
           }) > 1;
  }

  [[nodiscard]] bool landmark(std::uint64_t page) const {
    return page == 0 || (has_command_page && page == command_page);
  }
};

inline std::uint64_t size_of(const vorelk_package::Binding& binding) {
  std::uint64_t size = 0;
  for (const auto& region : binding.slices) {
    size = std::max(size, region.file_offset + region.size);
  }
  return size;
}

// Only the page count and the slice counts, for layouts too large for a full account.
inline Oracle count_pages_and_slices(const vorelk_runtime::HostLayout& layout) {
  Oracle oracle;
  const auto& protocol = layout.protocol;
  for (const auto& page : protocol.pages) {
    oracle.page_count = std::max<std::uint64_t>(oracle.page_count, page.index + 1ULL);
  }
  if (!protocol.pages.empty()) {
    oracle.page_count = std::max<std::uint64_t>(oracle.page_count, protocol.command_page + 1ULL);
  }
  if (!protocol.calls.empty()) {
    oracle.slice_counts = {protocol.calls[0].inputs.size(), protocol.calls[0].outputs.size()};
    for (const auto* slices : {&protocol.calls[0].inputs, &protocol.calls[0].outputs}) {
      for (const auto& slice : *slices) {
        oracle.page_count = std::max<std::uint64_t>(oracle.page_count, slice.page + 1ULL);
      }
    }
  }
  return oracle;
}

inline Oracle account(const vorelk_runtime::ExecutableGraph& graph,
                      const vorelk_runtime::HostLayout& layout) {
  Oracle oracle;
  const auto& protocol = layout.protocol;
  oracle.has_command_page = !protocol.pages.empty();
  oracle.command_page = protocol.command_page;
  for (const auto& page : protocol.pages) {
    oracle.page_count = std::max<std::uint64_t>(oracle.page_count, page.index + 1ULL);
  }
  if (oracle.has_command_page) {
    oracle.page_count = std::max<std::uint64_t>(oracle.page_count, protocol.command_page + 1ULL);
  }
  const std::array<const std::vector<vorelk_package::Binding>*, 2> bindings = {&graph.host_inputs,
                                                                               &graph.host_outputs};
  for (std::size_t lane = 0; lane < 2; ++lane) {
    for (const auto& binding : *bindings[lane]) {
      oracle.binding_sizes[lane].push_back(size_of(binding));
    }
    if (protocol.calls.empty()) {
      continue;
    }
    const auto& slices = lane == 0 ? protocol.calls[0].inputs : protocol.calls[0].outputs;
    oracle.slice_counts[lane] = slices.size();
    // The region slice of each host slice, by the runs that layout_sources gives, and the tile
    // address of its first byte worked out from the binding's place in the file.
    std::vector<std::string> sources(slices.size());
    if (const auto found = vorelk_runtime::layout_sources(graph, layout)) {
      for (const auto& source : lane == 0 ? found->inputs : found->outputs) {
        std::uint64_t start = 0;
        for (std::size_t b = 0; b < source.binding; ++b) {
          start += oracle.binding_sizes[lane][b];
        }
        const auto& region = (*bindings[lane])[source.binding].slices[source.region_slice];
        for (std::size_t at = source.host_slices.first;
             at < source.host_slices.first + source.host_slices.count; ++at) {
          const std::uint64_t address =
              region.tile_address + (slices[at].file_offset - start - region.file_offset);
          std::ostringstream text;
          text << "; region slice " << source.region_slice << ", tile " << region.tile << " at 0x"
               << std::hex << address;
          sources[at] = text.str();
        }
      }
    }
    for (std::size_t at = 0; at < slices.size(); ++at) {
      const auto& slice = slices[at];
      std::size_t owner = NONE;
      std::uint64_t start = 0;
      for (std::size_t b = 0; b < oracle.binding_sizes[lane].size(); ++b) {
        const std::uint64_t size = oracle.binding_sizes[lane][b];
        if (slice.file_offset >= start && slice.file_offset - start < size) {
          owner = b;
          break;
        }
        start += size;
      }
      oracle.pages[lane][slice.page].push_back(
          {slice.page, slice.page_offset, slice.size, owner, slice.file_offset, sources[at]});
      oracle.page_count = std::max<std::uint64_t>(oracle.page_count, slice.page + 1ULL);
    }
    for (auto& [page, on_page] : oracle.pages[lane]) {
      std::sort(on_page.begin(), on_page.end(), [](const OracleSlice& a, const OracleSlice& b) {
        return std::tie(a.offset, a.size, a.binding) < std::tie(b.offset, b.size, b.binding);
      });
    }
  }
  return oracle;
}

}  // namespace host_map_test
