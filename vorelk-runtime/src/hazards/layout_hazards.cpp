// The hazard pass: a static model of the writes a layout's programs make, replayed in run order
// over ranges of bytes. It restates on purpose what the virtual device does dynamically, from the
// layout's records alone; the property tests hold the two equal.

#include "vorelk/runtime/layout_hazards.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "checked.hpp"
#include "hazards/clear_layout.hpp"
#include "hazards/graph_warnings.hpp"
#include "hazards/hazard_screen.hpp"
#include "hazards/program_writes.hpp"
#include "vorelk/exchange/format.hpp"
#include "vorelk/runtime/layout_sources.hpp"

namespace vorelk_runtime {

namespace {

using Direction = LayoutPlace::Direction;
using Phase = LayoutTransferRef::Phase;

// A place in memory: its tile range and the host offset of its first byte.
struct PlaceRange {
  LayoutPlace place;
  std::uint16_t tile = 0;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t host = 0;
};

// Bytes that arrived for a place, and the transfer that delivered them.
struct Arrived {
  std::uint64_t end = 0;
  std::uint32_t owner = 0;  // index of the place
  LayoutTransferRef delivered_by;
};

// Ranges of arrived bytes that never overlap, by first byte.
using ArrivedRanges = std::map<std::uint64_t, Arrived>;

// The first range of `ranges` that ends after `begin`.
ArrivedRanges::iterator first_ending_after(ArrivedRanges& ranges, std::uint64_t begin) {
  auto it = ranges.upper_bound(begin);
  if (it != ranges.begin() && std::prev(it)->second.end > begin) {
    --it;
  }
  return it;
}

// Removes [begin, end) from `ranges`, keeping the parts of cut ranges outside it.
void erase_range(ArrivedRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  auto it = first_ending_after(ranges, begin);
  std::optional<std::pair<std::uint64_t, Arrived>> before;
  std::optional<std::pair<std::uint64_t, Arrived>> after;
  while (it != ranges.end() && it->first < end) {
    if (it->first < begin) {
      before = std::pair(it->first, Arrived{begin, it->second.owner, it->second.delivered_by});
    }
    if (it->second.end > end) {
      after = std::pair(end, it->second);
    }
    it = ranges.erase(it);
  }
  if (before) {
    ranges.insert(*before);
  }
  if (after) {
    ranges.insert(*after);
  }
}

// Places of one memory grouped by tile and sorted by first byte, for finding those a write
// overlaps: on a tile whose longest place has `longest` bytes, a place overlapping [b, e) starts
// after b - longest.
class PlaceIndex {
 public:
  PlaceIndex(std::span<const PlaceRange> places) : places_(places), order_(places.size()) {
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::pair(places[a].tile, places[a].begin) <
             std::pair(places[b].tile, places[b].begin);
    });
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const PlaceRange& place = places[order_[i]];
      if (groups_.empty() || groups_.back().tile != place.tile) {
        groups_.push_back(Group{place.tile, i, i, 0});
      }
      groups_.back().last = i + 1;
      groups_.back().longest = std::max(groups_.back().longest, place.end - place.begin);
    }
  }

  // Calls visit(index) for every place on `tile` that overlaps [begin, end), by first byte and
  // then index.
  template <class Visit>
  void for_each_overlap(std::uint16_t tile, std::uint64_t begin, std::uint64_t end,
                        Visit&& visit) const {
    const auto group = std::lower_bound(groups_.begin(), groups_.end(), tile,
                                        [](const Group& g, std::uint16_t t) { return g.tile < t; });
    if (group == groups_.end() || group->tile != tile) {
      return;
    }
    const std::uint64_t from = begin > group->longest ? begin - group->longest : 0;
    auto it =
        std::partition_point(order_.begin() + static_cast<std::ptrdiff_t>(group->first),
                             order_.begin() + static_cast<std::ptrdiff_t>(group->last),
                             [&](std::uint32_t index) { return places_[index].begin < from; });
    const auto last = order_.begin() + static_cast<std::ptrdiff_t>(group->last);
    for (; it != last && places_[*it].begin < end; ++it) {
      if (places_[*it].end > begin) {
        visit(*it);
      }
    }
  }

 private:
  struct Group {
    std::uint16_t tile;
    std::size_t first;
    std::size_t last;
    std::uint64_t longest;
  };
  std::span<const PlaceRange> places_;
  std::vector<std::uint32_t> order_;
  std::vector<Group> groups_;
};

// The places of one direction, in binding and slice order, with the host offsets their first
// bytes lie at (from the call's host slices).
std::vector<PlaceRange> direction_places(std::span<const vorelk_package::Binding> bindings,
                                         std::span<const RegionSliceSource> sources,
                                         std::span<const vorelk_package::HostSlice> host_slices,
                                         Direction direction) {
  std::vector<PlaceRange> places;
  places.reserve(sources.size());
  for (const RegionSliceSource& source : sources) {
    const vorelk_package::RegionSlice& slice = bindings[source.binding].slices[source.region_slice];
    const vorelk_package::HostSlice& first = host_slices[source.host_slices.first];
    places.push_back(PlaceRange{
        .place = LayoutPlace{direction, static_cast<std::uint32_t>(source.binding),
                             static_cast<std::uint32_t>(source.region_slice)},
        .tile = static_cast<std::uint16_t>(slice.tile),
        .begin = slice.tile_address,
        .end = std::uint64_t{slice.tile_address} + slice.size,
        .host = std::uint64_t{first.page} * vorelk_exchange::HOST_PAGE_BYTES + first.page_offset});
  }
  return places;
}

class HazardModel {
 public:
  HazardModel(const HostLayout& layout, const LayoutSources& sources, const ExecutableGraph& graph,
              const detail::ProgramWrites& writes, const HostTileAddresses& addresses)
      : layout_(layout), writes_(writes), packet_address_(addresses.packet_address) {
    const auto& call = layout.protocol.calls;
    const std::span<const vorelk_package::HostSlice> input_slices =
        call.empty() ? std::span<const vorelk_package::HostSlice>() : call.front().inputs;
    const std::span<const vorelk_package::HostSlice> output_slices =
        call.empty() ? std::span<const vorelk_package::HostSlice>() : call.front().outputs;
    receiving_ =
        direction_places(graph.host_inputs, sources.inputs, input_slices, Direction::Input);
    outputs_ =
        direction_places(graph.host_outputs, sources.outputs, output_slices, Direction::Output);
    // The transfers of each input region slice serve it; the command read serves the command word.
    input_writer_places_.assign(layout.inputs.size(), LayoutPlace{Direction::Command, 0, 0});
    for (std::size_t i = 0; i < sources.inputs.size(); ++i) {
      const LayoutRun run = sources.inputs[i].transfers;
      for (std::size_t k = run.first; k < run.first + run.count; ++k) {
        input_writer_places_[k] = receiving_[i].place;
      }
    }
    if (!layout.inputs.empty() && layout.inputs.front().direction == HostDirection::CommandRead) {
      const HostTransfer& read = layout.inputs.front();
      receiving_.push_back(PlaceRange{.place = LayoutPlace{Direction::Command, 0, 0},
                                      .tile = read.physical_tile,
                                      .begin = addresses.command_address,
                                      .end = std::uint64_t{addresses.command_address} + read.bytes,
                                      .host = read.host_offset});
    }
  }

  std::vector<LayoutHazard> run() {
    run_inputs();
    run_outputs();
    return std::move(hazards_);
  }

 private:
  void run_inputs() {
    const PlaceIndex index(receiving_);
    for (std::size_t i = 0; i < layout_.inputs.size(); ++i) {
      const HostTransfer& transfer = layout_.inputs[i];
      writer_ = LayoutTransferRef{Phase::Input, i};
      writer_place_ = input_writer_places_[i];
      for (const detail::ProgramWrite& program : writes_.input(i)) {
        overwrite_arrived(program.tile, packet_address_,
                          std::uint64_t{packet_address_} + program.packet_bytes,
                          HazardCause::PacketWords, {});
      }
      const bool command = transfer.direction == HostDirection::CommandRead;
      const std::uint16_t tile = transfer.physical_tile;
      const std::uint64_t begin = command ? receiving_.back().begin : transfer.tile_address;
      answer(index, tile, begin, begin + transfer.bytes, transfer.host_offset,
             command ? HazardCause::CommandWord : HazardCause::Data);
    }
  }

  // The answer of a read request: [begin, end) of `tile` from host offset `host`. It delivers
  // to every place on those bytes whose bytes lie at the same offsets in host memory, and
  // overwrites the bytes of every other place that had arrived there.
  void answer(const PlaceIndex& index, std::uint16_t tile, std::uint64_t begin, std::uint64_t end,
              std::uint64_t host, HazardCause cause) {
    struct Delivery {
      std::uint64_t begin;
      std::uint64_t end;
      std::uint32_t owner;
    };
    std::vector<Delivery> deliveries;
    std::vector<std::uint32_t> kept;
    index.for_each_overlap(tile, begin, end, [&](std::uint32_t place) {
      const PlaceRange& range = receiving_[place];
      if (host + range.begin == range.host + begin) {
        deliveries.push_back(
            Delivery{std::max(begin, range.begin), std::min(end, range.end), place});
        kept.push_back(place);
      }
    });
    overwrite_arrived(tile, begin, end, cause, kept);
    std::stable_sort(deliveries.begin(), deliveries.end(),
                     [](const Delivery& a, const Delivery& b) { return a.begin < b.begin; });
    ArrivedRanges& arrived = arrived_[tile];
    for (const Delivery& delivery : deliveries) {
      erase_range(arrived, delivery.begin, delivery.end);
      arrived.emplace(delivery.begin, Arrived{delivery.end, delivery.owner, writer_});
    }
  }

  // Reports the arrived bytes of `tile` in [begin, end) as overwritten, except those of the
  // places in `kept`, and forgets them.
  void overwrite_arrived(std::uint16_t tile, std::uint64_t begin, std::uint64_t end,
                         HazardCause cause, const std::vector<std::uint32_t>& kept) {
    const auto found = arrived_.find(tile);
    if (found == arrived_.end()) {
      return;
    }
    ArrivedRanges& arrived = found->second;
    for (auto it = first_ending_after(arrived, begin); it != arrived.end() && it->first < end;
         ++it) {
      const Arrived& range = it->second;
      if (std::find(kept.begin(), kept.end(), range.owner) != kept.end()) {
        continue;
      }
      add(receiving_[range.owner].place, LayoutHazard::Memory::Tile, tile,
          std::max(it->first, begin), std::min(range.end, end), cause, range.delivered_by);
    }
    erase_range(arrived, begin, end);
  }

  void run_outputs() {
    // Output places that some output program's packet words reach, unsent, per tile.
    std::unordered_map<std::uint16_t, std::uint64_t> reach;  // packet area end per tile
    for (std::size_t j = 0; j < layout_.outputs.size(); ++j) {
      for (const detail::ProgramWrite& program : writes_.output(j)) {
        std::uint64_t& end = reach[program.tile];
        end = std::max(end, std::uint64_t{packet_address_} + program.packet_bytes);
      }
    }
    std::unordered_map<std::uint16_t, std::set<std::pair<std::uint64_t, std::uint32_t>>> unsent;
    for (std::uint32_t j = 0; j < outputs_.size(); ++j) {
      const PlaceRange& place = outputs_[j];
      const auto area = reach.find(place.tile);
      if (area != reach.end() && place.end > packet_address_ && place.begin < area->second) {
        unsent[place.tile].emplace(place.begin, j);
      }
    }
    ArrivedRanges host;
    for (std::size_t j = 0; j < layout_.outputs.size(); ++j) {
      writer_ = LayoutTransferRef{Phase::Output, j};
      writer_place_ = outputs_[j].place;
      for (const detail::ProgramWrite& program : writes_.output(j)) {
        const auto on_tile = unsent.find(program.tile);
        if (on_tile == unsent.end()) {
          continue;
        }
        const std::uint64_t end = std::uint64_t{packet_address_} + program.packet_bytes;
        for (auto it = on_tile->second.begin(); it != on_tile->second.end() && it->first < end;
             ++it) {
          const PlaceRange& place = outputs_[it->second];
          add(place.place, LayoutHazard::Memory::Tile, program.tile,
              std::max<std::uint64_t>(place.begin, packet_address_), std::min(place.end, end),
              HazardCause::PacketWords, std::nullopt);
        }
      }
      // The transfer's bytes arrive at its slice's host range, over any earlier slice's there.
      const PlaceRange& own = outputs_[j];
      const std::uint64_t begin = own.host;
      const std::uint64_t end = own.host + (own.end - own.begin);
      for (auto it = first_ending_after(host, begin); it != host.end() && it->first < end; ++it) {
        add(outputs_[it->second.owner].place, LayoutHazard::Memory::Host,
            layout_.outputs[j].physical_tile, std::max(it->first, begin),
            std::min(it->second.end, end), HazardCause::Data, it->second.delivered_by);
      }
      erase_range(host, begin, end);
      host.emplace(begin, Arrived{end, static_cast<std::uint32_t>(j), writer_});
      if (const auto on_tile = unsent.find(own.tile); on_tile != unsent.end()) {
        on_tile->second.erase(std::pair(own.begin, static_cast<std::uint32_t>(j)));
      }
    }
  }

  void add(LayoutPlace place, LayoutHazard::Memory memory, std::uint16_t tile, std::uint64_t begin,
           std::uint64_t end, HazardCause cause, std::optional<LayoutTransferRef> delivered_by) {
    hazards_.push_back(LayoutHazard{.place = place,
                                    .memory = memory,
                                    .tile = tile,
                                    .begin = begin,
                                    .end = end,
                                    .writer = writer_,
                                    .cause = cause,
                                    .writer_place = writer_place_,
                                    .delivered_by = delivered_by});
  }

  const HostLayout& layout_;
  const detail::ProgramWrites& writes_;
  std::uint32_t packet_address_;
  std::vector<PlaceRange> receiving_;  // input places, then the command word
  std::vector<PlaceRange> outputs_;
  std::vector<LayoutPlace> input_writer_places_;
  std::unordered_map<std::uint16_t, ArrivedRanges> arrived_;
  LayoutTransferRef writer_;
  LayoutPlace writer_place_;
  std::vector<LayoutHazard> hazards_;
};

}  // namespace

std::expected<LayoutHazards, RuntimeError> find_layout_hazards(const ExecutableGraph& graph,
                                                               const HostLayout& layout,
                                                               const HostTileAddresses& addresses,
                                                               ProgramMode mode) {
  // Most layouts keep their data clear of the programs and of one another: proven so in one
  // walk over their records, they need neither the steps below nor a replay.
  if (auto warnings = detail::clear_layout_warnings(graph, layout, addresses, mode)) {
    return LayoutHazards{{}, *std::move(warnings)};
  }
  VORELK_TRY(const LayoutSources sources, layout_sources(graph, layout));
  VORELK_TRY(const std::vector<std::uint32_t> areas, detail::packet_areas(layout, addresses, mode));
  VORELK_TRY(std::vector<GraphWarning> warnings, detail::graph_warnings(graph));
  if (detail::layout_is_clear(graph, layout, sources, areas, addresses)) {
    return LayoutHazards{{}, std::move(warnings)};
  }
  VORELK_TRY(const detail::ProgramWrites writes, detail::program_writes(layout, addresses, mode));
  HazardModel model(layout, sources, graph, writes, addresses);
  return LayoutHazards{model.run(), std::move(warnings)};
}

}  // namespace vorelk_runtime
