/*
 * Builds the tables that say which host byte each tile byte of a run's region slices corresponds
 * to. find_run_places first makes a FileMap per direction from the first call's host slices, then
 * turns the graph's bindings into SlicePlace records, looking up each record's host offset through
 * that map. DirectionPlaces keeps those records in binding order and adds an index by tile, so one
 * tile's places can be found without a scan. The output records must agree one for one with the
 * layout's output transfers before anything is returned.
 */
#include "run_places.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "vorelk/propagate.hpp"

namespace vorelk_device::detail {

namespace rt = vorelk_runtime;

// An empty sorted_ tells slices() to read the layout's own span, so the copy is made only when the
// order check fails. The sort is stable so that slices with equal file offsets keep their layout
// order, which decides which piece counts as the first for a shared byte.
FileMap::FileMap(std::span<const vorelk_package::HostSlice> slices) : in_layout_(slices) {
  const auto by_file_offset = [](const HostSlice& a, const HostSlice& b) {
    return a.file_offset < b.file_offset;
  };
  if (!std::is_sorted(slices.begin(), slices.end(), by_file_offset)) {
    sorted_.assign(slices.begin(), slices.end());
    std::stable_sort(sorted_.begin(), sorted_.end(), by_file_offset);
  }
  // for_each_piece starts its search this far before a range. With a longest slice of 4096 bytes,
  // a range at file offset 10000 is searched from 5905, the earliest start from which a slice
  // could still reach it.
  for (const HostSlice& slice : slices) {
    longest_ = std::max<std::uint64_t>(longest_, slice.size);
  }
}

// Asks for a range of one byte, so each piece visited holds exactly that byte. When several slices
// map it, the first in file order wins and later visits are ignored; when none does, the result
// stays empty.
std::optional<std::uint64_t> FileMap::host_offset(std::uint64_t file_offset, Hint* hint) const {
  std::optional<std::uint64_t> found;
  for_each_piece(
      file_offset, 1,
      [&](std::uint64_t host, std::uint64_t, std::uint64_t) {
        if (!found) {
          found = host;
        }
      },
      hint);
  return found;
}

// The index is sized from places_, not from the parameter, which has been moved from by then; this
// relies on places_ being declared before by_tile_.
DirectionPlaces::DirectionPlaces(std::vector<SlicePlace> places)
    : places_(std::move(places)), by_tile_(places_.size()) {
  std::size_t tiles = 0;
  for (const SlicePlace& place : places_) {
    tiles = std::max<std::size_t>(tiles, place.tile + 1u);
  }
  // Counts go in one slot after their tile, so the running sum turns them into start positions.
  // Places on tiles 0, 2 and 2 give counts {0, 1, 0, 2} and sums {0, 1, 1, 3}: tile 2 owns entries
  // 1 and 2 of by_tile_, and tile 1 owns none.
  tile_starts_.resize(tiles + 1);
  std::iota(by_tile_.begin(), by_tile_.end(), 0u);
  // Places that start at the same address of one tile stay in binding and slice order.
  std::stable_sort(by_tile_.begin(), by_tile_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::pair(places_[a].tile, places_[a].begin) <
           std::pair(places_[b].tile, places_[b].begin);
  });
  for (const std::uint32_t index : by_tile_) {
    ++tile_starts_[std::size_t{places_[index].tile} + 1];
  }
  std::partial_sum(tile_starts_.begin(), tile_starts_.end(), tile_starts_.begin());
}

std::span<const std::uint32_t> DirectionPlaces::on_tile(std::uint16_t tile) const {
  // Tiles above the highest one with a place have no end entry to read. With no places at all
  // tile_starts_ has a single entry, so this holds for every tile.
  if (std::size_t{tile} + 1 >= tile_starts_.size()) {
    return {};
  }
  return std::span<const std::uint32_t>(by_tile_).subspan(
      tile_starts_[tile], tile_starts_[std::size_t{tile} + 1] - tile_starts_[tile]);
}

namespace {

DeviceError mismatch(std::string detail) {
  return DeviceError{.kind = DeviceError::Kind::LayoutMismatch,
                     .transfer = std::nullopt,
                     .tile = std::nullopt,
                     .instruction_index = std::nullopt,
                     .detail = std::move(detail)};
}

// The region slices of `bindings` that fit the device, in binding and slice order. A slice on a
// tile the device lacks, or running past tile memory, has no place: the layout refuses such
// slices anyway.
std::expected<std::vector<SlicePlace>, DeviceError> slice_places(
    std::span<const vorelk_package::Binding> bindings, Place::Kind kind, const FileMap& file) {
  auto files = rt::binding_file_places(bindings);
  if (!files) {
    return std::unexpected(mismatch(files.error().message()));
  }
  std::size_t count = 0;
  for (const auto& binding : bindings) {
    count += binding.slices.size();
  }
  std::vector<SlicePlace> places;
  places.reserve(count);
  FileMap::Hint hint;  // the slices come in file order as the builder makes them
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const auto& slices = bindings[b].slices;
    for (std::size_t s = 0; s < slices.size(); ++s) {
      const auto& slice = slices[s];
      // The size is checked first so that the subtraction after it cannot wrap, and the end
      // computed below then stays within tile memory.
      if (slice.tile >= DEVICE_TILE_COUNT || slice.size > TILE_MEMORY_BYTES ||
          slice.tile_address > TILE_MEMORY_BYTES - slice.size) {
        return std::unexpected(mismatch("region slice " + std::to_string(s) + " of binding '" +
                                        bindings[b].name + "' lies outside the device"));
      }
      // A slice's offset counts from its binding's start, so the binding's own place in the
      // direction's file is added before the map is asked. If no host slice maps the byte,
      // host_offset stays empty and receives() is false for every address.
      const std::uint64_t file_offset = (*files)[b].file_offset + slice.file_offset;
      places.push_back(SlicePlace{
          .place = Place{kind, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(s)},
          .tile = static_cast<std::uint16_t>(slice.tile),
          .begin = slice.tile_address,
          .end = static_cast<std::uint32_t>(slice.tile_address + slice.size),
          .file_offset = file_offset,
          .host_offset = file.host_offset(file_offset, &hint)});
    }
  }
  return places;
}

// The span points into the layout, and only the first call is consulted. A layout without calls
// gives an empty map, through which no file byte has a host offset.
std::span<const vorelk_package::HostSlice> call_slices(const rt::HostLayout& layout, bool inputs) {
  if (layout.protocol.calls.empty()) {
    return {};
  }
  const auto& call = layout.protocol.calls.front();
  return inputs ? std::span<const vorelk_package::HostSlice>(call.inputs)
                : std::span<const vorelk_package::HostSlice>(call.outputs);
}

}  // namespace

// The returned file maps may still view the layout's slices, so the layout has to outlive the
// result. Both maps are moved into it only after slice_places has finished reading them.
std::expected<RunPlaces, DeviceError> find_run_places(const rt::HostLayout& layout,
                                                      const rt::ExecutableGraph& graph) {
  FileMap input_file(call_slices(layout, true));
  FileMap output_file(call_slices(layout, false));
  VORELK_TRY(auto inputs, slice_places(graph.host_inputs, Place::Kind::InputSlice, input_file));
  VORELK_TRY(auto outputs, slice_places(graph.host_outputs, Place::Kind::OutputSlice, output_file));
  // Each output transfer moves one output region slice, in order.
  if (outputs.size() != layout.outputs.size()) {
    return std::unexpected(mismatch(std::to_string(layout.outputs.size()) +
                                    " output transfers for " + std::to_string(outputs.size()) +
                                    " output region slices"));
  }
  // The equal counts checked above make indexing layout.outputs by j valid here. Tile, start
  // address and length must all match, so index j names the same bytes in both lists.
  for (std::size_t j = 0; j < outputs.size(); ++j) {
    const SlicePlace& place = outputs[j];
    const rt::HostTransfer& transfer = layout.outputs[j];
    if (transfer.physical_tile != place.tile || transfer.tile_address != place.begin ||
        transfer.bytes != place.end - place.begin) {
      return std::unexpected(mismatch("output transfer " + std::to_string(j) +
                                      " does not move output region slice " +
                                      std::to_string(place.place.slice) + " of binding '" +
                                      graph.host_outputs[place.place.binding].name + "'"));
    }
  }
  // Set only when the first input transfer is a command read. That word belongs to no binding, so
  // its indices and file offset are zero and its host offset comes straight from the transfer
  // instead of a file map.
  std::optional<SlicePlace> command_word;
  if (!layout.inputs.empty() && layout.inputs.front().direction == rt::HostDirection::CommandRead) {
    const rt::HostTransfer& read = layout.inputs.front();
    command_word = SlicePlace{.place = Place{Place::Kind::CommandWord, 0, 0},
                              .tile = read.physical_tile,
                              .begin = read.tile_address,
                              .end = read.tile_address + read.bytes,
                              .file_offset = 0,
                              .host_offset = read.host_offset};
  }
  return RunPlaces{DirectionPlaces(std::move(inputs)), DirectionPlaces(std::move(outputs)),
                   std::move(input_file), std::move(output_file), std::move(command_word)};
}

}  // namespace vorelk_device::detail
