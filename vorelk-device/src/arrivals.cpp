// How the bytes of each region slice arrived: an input slice's tile bytes against its file in
// host memory, an output slice's host bytes against the tile bytes it left.

#include <algorithm>
#include <array>
#include <cstring>

#include "damage_tracker.hpp"

namespace vorelk_device::detail {

namespace {

// Counts `count` bytes at offset `offset` of a slice as differing.
void note_differing(SliceArrival& arrival, std::uint64_t offset, std::uint64_t count) {
  if (count == 0) {
    return;
  }
  if (arrival.differing == 0) {
    arrival.first = offset;
  }
  arrival.first = std::min(arrival.first, offset);
  arrival.last = std::max(arrival.last, offset + count - 1);
  arrival.differing += count;
}

// Compares the slice at `place` with its file mapped by `file`: the host bytes with the tile
// bytes that `view_tile(address, size, scratch)` gives, `size` bytes within one tile page. Bytes
// of the slice that no host slice maps, or that lie past host memory, differ.
template <class ViewTile>
SliceArrival compare_slice(const SlicePlace& place, const FileMap& file,
                           std::span<const std::byte> host, ViewTile&& view_tile,
                           FileMap::Hint* hint = nullptr) {
  SliceArrival arrival;
  const std::uint64_t size = place.end - place.begin;
  std::uint64_t cursor = 0;  // every slice offset below it is judged
  std::array<std::byte, TILE_PAGE_BYTES> scratch;
  const auto compare_piece = [&](std::uint64_t host_offset, std::uint64_t offset,
                                 std::uint64_t bytes) {
    // Bytes between the pieces are mapped by no host slice.
    note_differing(arrival, cursor, offset - cursor);
    cursor = offset + bytes;
    if (host_offset > host.size() || bytes > host.size() - host_offset) {
      note_differing(arrival, offset, bytes);
      return;
    }
    for (std::uint64_t done = 0; done < bytes;) {
      const auto address = static_cast<std::uint32_t>(place.begin + offset + done);
      const auto chunk = static_cast<std::size_t>(
          std::min<std::uint64_t>(TILE_PAGE_BYTES - address % TILE_PAGE_BYTES, bytes - done));
      const std::byte* arrived = host.data() + host_offset + done;
      const std::byte* left = view_tile(address, chunk, std::span<std::byte>(scratch));
      const std::uint64_t at = offset + done;
      done += chunk;
      if (std::memcmp(arrived, left, chunk) == 0) {
        arrival.intact += chunk;
        continue;
      }
      for (std::size_t i = 0; i < chunk; ++i) {
        if (arrived[i] == left[i]) {
          ++arrival.intact;
        } else {
          note_differing(arrival, at + i, 1);
        }
      }
    }
  };
  file.for_each_first_piece(place.file_offset, size, compare_piece, hint);
  note_differing(arrival, cursor, size > cursor ? size - cursor : 0);
  return arrival;
}

}  // namespace

SliceArrival DamageTracker::compare_input(std::size_t index, const DeviceMemory& tiles,
                                          std::span<const std::byte> host,
                                          FileMap::Hint& hint) const {
  const SlicePlace& place = places_.inputs.all()[index];
  return compare_slice(
      place, places_.input_file, host,
      [&](std::uint32_t address, std::size_t size, std::span<std::byte> scratch) {
        return tiles.view(place.tile, address, size, scratch);
      },
      &hint);
}

void DamageTracker::end_program(const DeviceMemory& tiles, std::span<const std::byte> host) {
  for (const std::uint32_t index : arrived_) {
    InputProgress& progress = progress_[index];
    if (progress.state != Progress::Arrived) {
      continue;  // written over since, in the same program
    }
    const SliceArrival arrival = compare_input(index, tiles, host, arrival_hint_);
    if (arrival.differing == 0) {
      // Counts only: the order of the damage found is kept by judging the others at the end.
      judge(Phase::Input, index, arrival);
      progress.state = Progress::Judged;
    } else {
      progress.state = Progress::AtPhaseEnd;
    }
  }
  arrived_.clear();
}

void DamageTracker::end_input_phase(const DeviceMemory& tiles, std::span<const std::byte> host,
                                    const std::vector<std::uint32_t>* judged) {
  const auto inputs = places_.inputs.all();
  if (input_host_written_) {
    for (std::size_t i = 0; i < progress_.size(); ++i) {
      spoil(static_cast<std::uint32_t>(i));
    }
  }
  FileMap::Hint hint;  // the places come in binding and slice order, mostly file order
  const auto compare = [&](std::size_t i) {
    if (compare_where_written_ && progress_[i].state == Progress::Judged) {
      return;
    }
    judge(Phase::Input, i, compare_input(i, tiles, host, hint));
  };
  if (judged != nullptr) {
    std::for_each(judged->begin(), judged->end(), compare);
  } else {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      compare(i);
    }
  }
  // The output phase judges no write against the input bytes that arrived.
  for (TileRecord& record : tiles_) {
    record.delivered = Delivered();
  }
  progress_ = {};
}

SliceArrival DamageTracker::compare_output(const SlicePlace& place, const DeviceMemory& tiles,
                                           std::span<const std::byte> host) const {
  return compare_slice(place, places_.output_file, host,
                       [&](std::uint32_t address, std::size_t size, std::span<std::byte> scratch) {
                         return view_original(tiles, place.tile, address, size, scratch);
                       });
}

void DamageTracker::end_output_transfer(const DeviceMemory& tiles,
                                        std::span<const std::byte> host) {
  const std::size_t index = static_cast<std::size_t>(transfer_.index);
  const SlicePlace& place = places_.outputs.all()[index];
  output_arrivals_[index] = laid_down_whole(place) ? SliceArrival{.intact = place.end - place.begin}
                                                   : compare_output(place, tiles, host);
  sent_[index] = true;
  output_overlaps_.withdraw(static_cast<std::uint32_t>(index));
}

void DamageTracker::end_output_phase(const DeviceMemory& tiles, std::span<const std::byte> host) {
  // A slice compared when its own transfer ended may have been written into since.
  foreign_host_writes_.seal();
  const auto outputs = places_.outputs.all();
  for (std::size_t j = 0; j < outputs.size(); ++j) {
    const SlicePlace& place = outputs[j];
    if (!place.host_offset || !sent_[j]) {
      continue;
    }
    const std::uint64_t begin = *place.host_offset;
    const std::uint64_t end = begin + (place.end - place.begin);
    if (foreign_host_writes_.meets(begin, end)) {
      output_arrivals_[j] = compare_output(place, tiles, host);
    }
  }
  for (std::size_t j = 0; j < outputs.size(); ++j) {
    judge(Phase::Output, j, output_arrivals_[j]);
  }
}

void DamageTracker::judge(Phase phase, std::size_t index, const SliceArrival& arrival) {
  const bool inputs = phase == Phase::Input;
  const SlicePlace& place = (inputs ? places_.inputs.all() : places_.outputs.all())[index];
  auto& results = inputs ? input_results_ : output_results_;
  const FileMap& file = inputs ? places_.input_file : places_.output_file;
  results[place.place.binding].intact_bytes += arrival.intact;
  if (arrival.differing == 0) {
    return;
  }
  Damage damage{.kind = Damage::Kind::BytesDiffer,
                .memory = inputs ? Damage::Memory::Tile : Damage::Memory::Host,
                .tile = place.tile,
                .begin = place.begin + arrival.first,
                .end = place.begin + arrival.last + 1,
                .place = place.place,
                .transfer = std::nullopt,
                .cause = std::nullopt,
                .differing_bytes = arrival.differing};
  if (!inputs) {
    // Output bytes are judged where they arrived, in host memory.
    const auto first = file.host_offset(place.file_offset + arrival.first);
    const auto last = file.host_offset(place.file_offset + arrival.last);
    damage.begin = first.value_or(0);
    damage.end = last ? *last + 1 : 0;
  }
  add(damage);
}

}  // namespace vorelk_device::detail
