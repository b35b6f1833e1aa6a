#pragma once

// Where every byte of a layout belongs, for judging what a run wrote: the region slices of the
// host bindings in tile memory with the host offsets their files lie at, and the command word.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vorelk/device/device_error.hpp"
#include "vorelk/device/host_exchange_run.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_device::detail {

// A direction's file mapped onto host memory by the call's host slices. The slices are read where
// they stand in the layout when they come in file order, as the layout builder makes them; only
// slices out of that order are copied, sorted. The layout must outlive the map.
class FileMap {
 public:
  explicit FileMap(std::span<const vorelk_package::HostSlice> slices);

  // Where the search of the last range began, for a caller that asks for ranges in file order:
  // the next search then starts there. Any hint gives the same pieces; a stale one costs only the
  // full search.
  struct Hint {
    std::size_t first = 0;
  };

  // Calls visit(host_offset, offset_in_range, bytes) for each piece of the file range
  // [file_offset, file_offset + size) that a host slice maps, in file order. With `hint`, the
  // search starts where the hint says and the hint is moved to where this one began.
  template <class Visit>
  void for_each_piece(std::uint64_t file_offset, std::uint64_t size, Visit&& visit,
                      Hint* hint = nullptr) const;
  // As for_each_piece, but each byte of the range once, from the first piece that maps it: region
  // slices of one file that share bytes map them through host slices of their own, and a byte is
  // judged where the first of them puts it. The pieces visited come one after another in the range.
  template <class Visit>
  void for_each_first_piece(std::uint64_t file_offset, std::uint64_t size, Visit&& visit,
                            Hint* hint = nullptr) const;

  // The host offset of file byte `file_offset`, when a host slice maps it.
  [[nodiscard]] std::optional<std::uint64_t> host_offset(std::uint64_t file_offset,
                                                         Hint* hint = nullptr) const;

 private:
  using HostSlice = vorelk_package::HostSlice;

  // The slices by file offset.
  [[nodiscard]] std::span<const HostSlice> slices() const {
    return sorted_.empty() ? in_layout_ : std::span<const HostSlice>(sorted_);
  }
  // The index of the first of `pieces` at or past file offset `earliest`: a binary search, or,
  // fast path assuming nothing, a few steps on from a hint below which every piece lies before
  // `earliest` (any other hint is ignored).
  [[nodiscard]] static std::size_t first_at(std::span<const HostSlice> pieces,
                                            std::uint64_t earliest, const Hint* hint);

  std::span<const HostSlice> in_layout_;
  std::vector<HostSlice> sorted_;  // empty when in_layout_ is in file order
  // The largest host slice: the region slices of one file may share file bytes, each through
  // host slices of its own, so a piece that overlaps a file range starts at most this far before.
  std::uint64_t longest_ = 0;
};

// One region slice in tile memory, with the host offset of its first byte.
struct SlicePlace {
  Place place;
  std::uint16_t tile = 0;
  std::uint32_t begin = 0;  // tile address
  std::uint32_t end = 0;
  std::uint64_t file_offset = 0;  // in its direction's file
  std::optional<std::uint64_t> host_offset;

  // Whether tile byte `address` receives host byte `host`, which it does when both lie at the
  // same offset from the slice's start.
  [[nodiscard]] bool receives(std::uint64_t address, std::uint64_t host) const {
    return host_offset && host >= *host_offset && address >= begin &&
           host - *host_offset == address - begin;
  }
};

// The places of one direction: in binding and slice order, and grouped by tile.
class DirectionPlaces {
 public:
  DirectionPlaces(std::vector<SlicePlace> places);

  [[nodiscard]] std::span<const SlicePlace> all() const { return places_; }
  // Indices into all() of the places on `tile`, by tile address.
  [[nodiscard]] std::span<const std::uint32_t> on_tile(std::uint16_t tile) const;

 private:
  std::vector<SlicePlace> places_;
  std::vector<std::uint32_t> by_tile_;  // indices sorted by tile, then address
  std::vector<std::uint32_t>
      tile_starts_;  // into by_tile_, per tile up to the highest, and its end
};

struct RunPlaces {
  DirectionPlaces inputs;
  DirectionPlaces outputs;
  FileMap input_file;
  FileMap output_file;
  std::optional<SlicePlace> command_word;  // with inputs only
};

// The places of `layout`, built from `graph`. Fails when the graph's bindings cannot be sized, or
// when the layout's output transfers are not the graph's output region slices in order.
[[nodiscard]] std::expected<RunPlaces, DeviceError> find_run_places(
    const vorelk_runtime::HostLayout& layout, const vorelk_runtime::ExecutableGraph& graph);

inline std::size_t FileMap::first_at(std::span<const HostSlice> pieces, std::uint64_t earliest,
                                     const Hint* hint) {
  constexpr std::size_t STEPS = 4;
  std::size_t from = 0;
  if (hint != nullptr && hint->first <= pieces.size() &&
      (hint->first == 0 || pieces[hint->first - 1].file_offset < earliest)) {
    from = hint->first;
    for (std::size_t step = 0; step < STEPS && from < pieces.size(); ++step, ++from) {
      if (pieces[from].file_offset >= earliest) {
        return from;
      }
    }
  }
  return static_cast<std::size_t>(
      std::lower_bound(
          pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.end(), earliest,
          [](const HostSlice& slice, std::uint64_t at) { return slice.file_offset < at; }) -
      pieces.begin());
}

template <class Visit>
void FileMap::for_each_piece(std::uint64_t file_offset, std::uint64_t size, Visit&& visit,
                             Hint* hint) const {
  const std::uint64_t end = file_offset + size;
  const std::span<const HostSlice> pieces = slices();
  const std::uint64_t earliest = file_offset >= longest_ ? file_offset - longest_ + 1 : 0;
  const std::size_t first = first_at(pieces, earliest, hint);
  if (hint != nullptr) {
    hint->first = first;
  }
  for (auto it = pieces.begin() + static_cast<std::ptrdiff_t>(first);
       it != pieces.end() && it->file_offset < end; ++it) {
    const std::uint64_t from = std::max(it->file_offset, file_offset);
    const std::uint64_t to = std::min(it->file_offset + it->size, end);
    if (from < to) {
      const std::uint64_t host_offset =
          std::uint64_t{it->page} * vorelk_exchange::HOST_PAGE_BYTES + it->page_offset;
      visit(host_offset + (from - it->file_offset), from - file_offset, to - from);
    }
  }
}

template <class Visit>
void FileMap::for_each_first_piece(std::uint64_t file_offset, std::uint64_t size, Visit&& visit,
                                   Hint* hint) const {
  std::uint64_t cursor = 0;  // every range offset below it is visited
  for_each_piece(
      file_offset, size,
      [&](std::uint64_t host_offset, std::uint64_t offset, std::uint64_t bytes) {
        if (offset < cursor) {
          const std::uint64_t seen = std::min(cursor - offset, bytes);
          host_offset += seen;
          offset += seen;
          bytes -= seen;
          if (bytes == 0) {
            return;
          }
        }
        cursor = offset + bytes;
        visit(host_offset, offset, bytes);
      },
      hint);
}

}  // namespace vorelk_device::detail
