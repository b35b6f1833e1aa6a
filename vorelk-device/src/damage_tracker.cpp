/*
 * Watches the writes of a run against the places its slices should occupy, notes damage as it is
 * found, and keeps what later byte comparisons need. begin_transfer sets the transfer that
 * following writes are charged to, and before_write then sorts each write by cause and phase into
 * deliveries of input bytes, tile writes of the output phase, or host writes. It has to run before
 * the write lands, because the output phase saves the tile bytes about to be lost. Input slices
 * carry a progress state that decides when they are compared, while output slices rely on the
 * saved bytes and on the host coverage of their transfer. A tracker built for some tiles only
 * covers a piece of the input phase, and its counts and program areas are merged into the full
 * tracker afterwards.
 */
#include "damage_tracker.hpp"

#include <algorithm>
#include <vector>

namespace vorelk_device::detail {

namespace {

// A saved run is keyed by its first address and is as long as its bytes, so this end is exclusive:
// 16 bytes saved at 0x100 end at 0x110.
std::uint32_t saved_end(std::uint32_t first, const std::vector<std::byte>& bytes) {
  return first + static_cast<std::uint32_t>(bytes.size());
}

}  // namespace

// Given piece_tiles, the tracker finds its records through slots_ and leaves the byte totals,
// sent_ and output_arrivals_ unset, so it can serve the input phase but not end an output
// transfer. Without them, tiles_ is indexed by tile number directly.
DamageTracker::DamageTracker(const RunPlaces& places, std::size_t input_bindings,
                             std::size_t output_bindings, OverlapSearch search,
                             bool judge_overwrites, bool compare_every_slice,
                             InputComparison comparison,
                             const std::vector<std::uint16_t>* piece_tiles)
    : places_(places),
      judge_overwrites_(judge_overwrites),
      compare_every_slice_(compare_every_slice),
      input_overlaps_(places.inputs, search, piece_tiles),
      output_overlaps_(places.outputs, search, piece_tiles),
      input_results_(input_bindings),
      output_results_(output_bindings),
      last_counted_input_(input_bindings),
      compare_where_written_(comparison == InputComparison::WhereWritten) {
  if (piece_tiles != nullptr) {
    // Its records are made as writes reach its tiles, and only its places make progress.
    std::uint16_t highest = 0;
    for (const std::uint16_t tile : *piece_tiles) {
      highest = std::max(highest, tile);
    }
    // At least one entry is made even for an empty list, because a non-empty slots_ is what tells
    // record and slot that tiles_ is not indexed by tile. Tiles 3 and 9 give 10 slots.
    slots_.resize(std::size_t{highest} + 1);
    tiles_.reserve(piece_tiles->size());
    if (compare_where_written_) {
      // Sized for all inputs, not just those of the piece, since progress_ is indexed by the same
      // slice index as places.inputs.
      progress_.resize(places.inputs.all().size());
      for (const std::uint16_t tile : *piece_tiles) {
        for (const std::uint32_t index : places.inputs.on_tile(tile)) {
          progress_[index].until = places.inputs.all()[index].begin;
        }
      }
    }
    return;
  }
  sent_.resize(places.outputs.all().size());
  output_arrivals_.resize(places.outputs.all().size());
  std::size_t tiles = 0;
  for (const SlicePlace& place : places.inputs.all()) {
    // The expected total comes from the places and is counted here alone; take_input_piece does
    // not add it again.
    input_results_[place.place.binding].bytes += place.end - place.begin;
    tiles = std::max<std::size_t>(tiles, place.tile + 1u);
  }
  for (const SlicePlace& place : places.outputs.all()) {
    output_results_[place.place.binding].bytes += place.end - place.begin;
    tiles = std::max<std::size_t>(tiles, place.tile + 1u);
  }
  // Every tile of a place is written; others are added as writes reach them.
  tiles_.resize(tiles);
  if (compare_where_written_) {
    progress_.reserve(places.inputs.all().size());
    for (const SlicePlace& place : places.inputs.all()) {
      progress_.push_back(InputProgress{.until = place.begin, .state = Progress::Arriving});
    }
  }
}

// A slot holds a position in tiles_ plus one, so that 0 can mean no record yet: if tile 9 is the
// first one written, its slot becomes 1 and its record is tiles_[0]. Making a record can move the
// others, so a reference from here must not be held across a call for another tile.
DamageTracker::TileRecord& DamageTracker::record(std::uint16_t tile) {
  if (!slots_.empty()) {
    if (tile >= slots_.size()) {
      slots_.resize(std::size_t{tile} + 1);
    }
    if (slots_[tile] == 0) {
      tiles_.emplace_back();
      slots_[tile] = static_cast<std::uint32_t>(tiles_.size());
    }
    return tiles_[slots_[tile] - 1];
  }
  if (tile >= tiles_.size()) {
    tiles_.resize(std::size_t{tile} + 1);
  }
  return tiles_[tile];
}

// Looks up the position that record would use, but makes nothing, so const readers and
// take_input_piece can ask about tiles that were never written.
std::optional<std::size_t> DamageTracker::slot(std::uint16_t tile) const {
  if (!slots_.empty()) {
    return tile < slots_.size() && slots_[tile] != 0 ? std::optional<std::size_t>(slots_[tile] - 1)
                                                     : std::nullopt;
  }
  return tile < tiles_.size() ? std::optional<std::size_t>(tile) : std::nullopt;
}

const DamageTracker::TileRecord* DamageTracker::find_record(std::uint16_t tile) const {
  const auto found = slot(tile);
  return found ? &tiles_[*found] : nullptr;
}

void DamageTracker::add(Damage damage) {
  damage_.push_back(damage);
}

// For damage seen at the moment of a write: it carries the current transfer and the cause, which
// damage found by comparing bytes cannot name. No bytes are compared here, hence differing_bytes
// of 0.
void DamageTracker::add_written(Damage::Kind kind, Damage::Memory memory, std::uint16_t tile,
                                std::uint64_t begin, std::uint64_t end, Place place,
                                WriteCause cause) {
  add(Damage{.kind = kind,
             .memory = memory,
             .tile = tile,
             .begin = begin,
             .end = end,
             .place = place,
             .transfer = transfer_,
             .cause = cause,
             .differing_bytes = 0});
}

void DamageTracker::begin_transfer(TransferRef transfer) {
  transfer_ = transfer;
  if (transfer.phase == Phase::Output) {
    const SlicePlace& place = places_.outputs.all()[transfer.index];
    own_binding_ = place.place.binding;
    // A slice without a host offset gets the empty range [0, 0), which makes host_write report
    // every byte of the transfer's host writes as outside.
    own_begin_ = place.host_offset.value_or(0);
    own_end_ = place.host_offset ? own_begin_ + (place.end - place.begin) : 0;
    ++output_results_[own_binding_].transfers;
    // tile_minus_host is an unsigned difference that may wrap; adding it to a host offset wraps
    // back to the tile address. With the slice at tile 0x1000 and host 0x3000, host offset 0x3100
    // gives 0x1100.
    coverage_ = SliceCoverage{.tile = place.tile,
                              .begin = own_begin_,
                              .end = own_end_,
                              .reached = own_begin_,
                              .tile_minus_host = place.begin - own_begin_,
                              .broken = false};
  }
}

// The own bounds are not reset by an input transfer, so the phase is tested to keep those of an
// earlier output transfer from being returned.
HostRange DamageTracker::own_host_range() const {
  return transfer_.phase == Phase::Output ? HostRange{own_begin_, own_end_} : HostRange{};
}

// Input packets are left out because deliver counts them itself, per binding and read answer.
void DamageTracker::count_packets(std::uint64_t packets) {
  if (transfer_.phase == Phase::Output) {
    output_results_[own_binding_].packets += packets;
  }
}

void DamageTracker::before_write(const MemoryWrite& write, const DeviceMemory& tiles,
                                 std::span<const std::byte>) {
  if (write.bytes == 0) {
    return;
  }
  // The address of packet data is a host offset, so it is routed away before the address is
  // narrowed to 32 bits for tile memory.
  if (write.cause == WriteCause::PacketData) {
    host_write(write);
    return;
  }
  const auto begin = static_cast<std::uint32_t>(write.address);
  // merge_range comes first in the condition so that the area is recorded in both phases and both
  // comparison modes; placed after the other tests, it would be skipped and program_areas would
  // miss it.
  if (write.cause == WriteCause::PacketWords &&
      merge_range(record(write.tile).program_areas, begin, begin + write.bytes) &&
      compare_where_written_ && transfer_.phase == Phase::Input) {
    // A new program area: later programs may write over the slices it reaches without its
    // map changing again.
    input_overlaps_.for_each(write.tile, begin, begin + write.bytes,
                             [&](std::uint32_t index) { spoil(index); });
  }
  if (transfer_.phase == Phase::Input) {
    input_write(write);
  } else {
    output_write(write, tiles);
  }
}

// Only a read answer can bring slice bytes. Any other write lands over what was delivered, and the
// empty list spares no owner.
void DamageTracker::input_write(const MemoryWrite& write) {
  if (write.cause == WriteCause::ReadAnswer) {
    deliver(write);
    return;
  }
  const auto begin = static_cast<std::uint32_t>(write.address);
  overwrite_delivered(write.tile, begin, begin + write.bytes, write.cause, {});
}

// Cuts the write into the parts that places receive and the gaps between them. If a write to
// [0x100, 0x140) meets one receiving place at [0x110, 0x130), then [0x100, 0x110) and [0x130,
// 0x140) are reported as outside. The work vectors are members, cleared on each call, so their
// storage is reused.
void DamageTracker::deliver(const MemoryWrite& write) {
  const auto begin = static_cast<std::uint32_t>(write.address);
  const std::uint32_t end = begin + write.bytes;
  std::vector<Delivery>& deliveries = deliveries_;
  deliveries.clear();
  const auto consider = [&](const SlicePlace& place, std::uint32_t owner) {
    const std::uint32_t from = std::max(begin, place.begin);
    const std::uint32_t to = std::min(end, place.end);
    if (place.tile != write.tile || from >= to) {
      return;
    }
    // Being at the right tile address is not enough: the bytes must also come from the host offset
    // the place expects there. For a write at 0x100 from host 0x2000, a place starting at 0x110 is
    // asked about host 0x2010.
    const bool received = place.receives(from, std::uint64_t{write.host_offset} + (from - begin));
    if (received) {
      deliveries.push_back(Delivery{from, to, owner, place.place});
    }
    // The command word has no entry in progress_, so its owner value must not be used as an index.
    // A slice hit by bytes from a wrong host offset can no longer be judged early.
    if (compare_where_written_ && owner != COMMAND_WORD) {
      if (received) {
        note_arrival(owner, from, to);
      } else {
        spoil(owner);
      }
    }
  };
  input_overlaps_.for_each(write.tile, begin, end, [&](std::uint32_t index) {
    consider(places_.inputs.all()[index], index);
  });
  if (places_.command_word) {
    consider(*places_.command_word, COMMAND_WORD);
  }

  // Owners that receive their bytes in this write are spared, so delivering a slice twice is not
  // damage to itself. A place that is hit but does not receive is not in the list and is reported.
  if (judge_overwrites_) {
    std::vector<std::uint32_t>& kept = kept_;
    kept.clear();
    for (const Delivery& delivery : deliveries) {
      kept.push_back(delivery.owner);
    }
    overwrite_delivered(write.tile, begin, end, write.cause, kept);
  }
  // The sweep below finds gaps by comparing each beginning with the furthest end so far, which
  // needs the deliveries in address order.
  std::sort(deliveries.begin(), deliveries.end(),
            [](const Delivery& a, const Delivery& b) { return a.begin < b.begin; });
  std::uint32_t cursor = begin;
  for (const Delivery& delivery : deliveries) {
    if (judge_overwrites_) {
      auto& delivered = record(write.tile).delivered;
      // Erasing before inserting leaves one owner per byte where places overlap: for [0, 8) and
      // [4, 12), the second ends up owning bytes 4 to 7.
      delivered.erase(delivery.begin, delivery.end);
      delivered.insert(delivery.begin, delivery.end, delivery.owner);
    }
    if (delivery.begin > cursor) {
      add_written(Damage::Kind::TileWriteOutsidePlace, Damage::Memory::Tile, write.tile, cursor,
                  delivery.begin, Place{}, write.cause);
    }
    // A delivery may end before an earlier one does: after [0, 16), the range [4, 8) must leave
    // the cursor at 16, or bytes 8 to 15 would be reported as a gap.
    cursor = std::max(cursor, delivery.end);
  }
  if (cursor < end) {
    add_written(Damage::Kind::TileWriteOutsidePlace, Damage::Memory::Tile, write.tile, cursor, end,
                Place{}, write.cause);
  }
  // One packet per read answer, for each binding it delivered to.
  std::vector<std::uint32_t>& bindings = bindings_;
  bindings.clear();
  for (const Delivery& delivery : deliveries) {
    if (delivery.place.kind == Place::Kind::InputSlice &&
        std::find(bindings.begin(), bindings.end(), delivery.place.binding) == bindings.end()) {
      bindings.push_back(delivery.place.binding);
      count_transfer(Phase::Input, delivery.place.binding);
      ++input_results_[delivery.place.binding].packets;
    }
  }
}

// `until` is the end of the unbroken run of bytes that arrived from the slice's beginning. For a
// slice [0x100, 0x140), arrivals of [0x100, 0x120) and then [0x120, 0x140) make it Arrived, and
// end_program compares it. In the opposite order the first one starts past `until`, and the slice
// is left for the end of the phase.
void DamageTracker::note_arrival(std::uint32_t index, std::uint32_t from, std::uint32_t to) {
  InputProgress& progress = progress_[index];
  switch (progress.state) {
    case Progress::Arriving:
      if (from > progress.until) {
        spoil(index);
        return;
      }
      progress.until = std::max(progress.until, to);
      if (progress.until == places_.inputs.all()[index].end) {
        progress.state = Progress::Arrived;
        arrived_.push_back(index);
      }
      return;
    case Progress::Judged:
      spoil(index);  // its bytes arrive again
      return;
    // The comparison is still to come in both states and will read whatever bytes are there by
    // then, so a repeated arrival changes nothing.
    case Progress::Arrived:
    case Progress::AtPhaseEnd:
      return;
  }
}

// Sends the slice to the comparison at the end of the phase. A slice is Judged early only when no
// byte differed, so its full length was counted as intact and is subtracted here; otherwise the
// second judgement would count it twice. An index still waiting in arrived_ may stay there, as
// end_program skips it by its state.
void DamageTracker::spoil(std::uint32_t index) {
  InputProgress& progress = progress_[index];
  if (progress.state == Progress::Judged) {
    const SlicePlace& place = places_.inputs.all()[index];
    input_results_[place.place.binding].intact_bytes -= place.end - place.begin;
  }
  progress.state = Progress::AtPhaseEnd;
}

// Remembers the last transfer counted for each binding, so three read answers of one transfer add
// three packets but one transfer. Output transfers are counted in begin_transfer instead.
void DamageTracker::count_transfer(Phase phase, std::uint32_t binding) {
  if (phase == Phase::Input && last_counted_input_[binding] != transfer_) {
    last_counted_input_[binding] = transfer_;
    ++input_results_[binding].transfers;
  }
}

// COMMAND_WORD becomes an owner only in deliver, after places_.command_word was found to be set,
// so the dereference holds.
const SlicePlace& DamageTracker::delivered_place(std::uint32_t owner) const {
  return owner == COMMAND_WORD ? *places_.command_word : places_.inputs.all()[owner];
}

// Reports the part of each delivered range that the write covers: a delivered [0x100, 0x180) under
// a write to [0x140, 0x200) is damaged in [0x140, 0x180).
void DamageTracker::overwrite_delivered(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                                        WriteCause cause, const std::vector<std::uint32_t>& kept) {
  if (!judge_overwrites_) {
    return;
  }
  auto& delivered = record(tile).delivered;
  delivered.for_each_overlap(begin, end, [&](const OwnedRange<std::uint32_t>& range) {
    if (std::find(kept.begin(), kept.end(), range.value) != kept.end()) {
      return;
    }
    add_written(Damage::Kind::PlaceOverwritten, Damage::Memory::Tile, tile,
                std::max(range.begin, begin), std::min(range.end, end),
                delivered_place(range.value).place, cause);
  });
  // Done after the walk, which reads the same ranges, and also for the spared owners, whose ranges
  // deliver inserts again. Once erased, the same loss is not reported for a second write.
  delivered.erase(begin, end);
}

void DamageTracker::output_write(const MemoryWrite& write, const DeviceMemory& tiles) {
  const auto begin = static_cast<std::uint32_t>(write.address);
  const std::uint32_t end = begin + write.bytes;
  // Must precede the write itself, while tile memory still holds the bytes to save.
  keep_original(tiles, write.tile, begin, end);
  overwrite_unsent(write.tile, begin, end, write.cause);
  // Input slices are no longer being delivered in this phase, so a read answer has no place to
  // land in and all of it is outside.
  if (write.cause == WriteCause::ReadAnswer) {
    add_written(Damage::Kind::TileWriteOutsidePlace, Damage::Memory::Tile, write.tile, begin, end,
                Place{}, write.cause);
  }
}

void DamageTracker::overwrite_unsent(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                                     WriteCause cause) {
  if (!judge_overwrites_) {
    return;
  }
  // end_output_transfer withdraws a slice from output_overlaps_ once it is sent, so only slices
  // not yet sent, or still being sent, are found here.
  output_overlaps_.for_each(tile, begin, end, [&](std::uint32_t index) {
    const SlicePlace& place = places_.outputs.all()[index];
    add_written(Damage::Kind::PlaceOverwritten, Damage::Memory::Tile, tile,
                std::max(place.begin, begin), std::min(place.end, end), place.place, cause);
  });
}

// Reports what falls outside the current transfer's own host range. With an own range of [100,
// 200), a write to [80, 220) yields [80, 100) and [200, 220). When the write lies wholly on one
// side, one of the two calls gets a reversed or empty range and returns.
void DamageTracker::host_write(const MemoryWrite& write) {
  const std::uint64_t begin = write.address;
  const std::uint64_t end = begin + write.bytes;
  const auto outside = [&](std::uint64_t from, std::uint64_t to) {
    if (from >= to) {
      return;
    }
    add_written(Damage::Kind::HostWriteOutsidePlace, Damage::Memory::Host, write.tile, from, to,
                Place{}, write.cause);
    // end_output_phase compares again the sent slices that these ranges meet, since their earlier
    // result may no longer hold.
    if (transfer_.phase == Phase::Output) {
      foreign_host_writes_.add(from, to);
    }
  };
  if (transfer_.phase == Phase::Input) {
    input_host_written_ = true;  // the files of slices compared already may have changed
    outside(begin, end);
    return;
  }
  outside(begin, std::min(end, own_begin_));
  outside(std::max(begin, own_end_), end);
}

// Saves only bytes not saved before, so a run keeps what the tile held before the first write of
// the output phase. With [0x10, 0x20) saved, a write to [0x08, 0x28) adds [0x08, 0x10) and [0x20,
// 0x28). Saving again would replace the originals with bytes written in this phase.
void DamageTracker::keep_original(const DeviceMemory& tiles, std::uint16_t tile,
                                  std::uint32_t begin, std::uint32_t end) {
  auto& saved = record(tile).originals;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
  std::uint32_t cursor = begin;
  for_each_overlap(saved, begin, end, saved_end,
                   [&](std::uint32_t first, const std::vector<std::byte>& bytes) {
                     if (first > cursor) {
                       gaps.emplace_back(cursor, first);
                     }
                     cursor = std::max(cursor, saved_end(first, bytes));
                   });
  if (cursor < end) {
    gaps.emplace_back(cursor, end);
  }
  // The gaps are filled in after the walk so that `saved` does not change while it is being
  // searched.
  for (const auto& [from, to] : gaps) {
    std::vector<std::byte> bytes(to - from);
    tiles.read(tile, from, bytes);
    saved.emplace(from, std::move(bytes));
  }
}

// Gives the tile bytes as they were before the output phase wrote to them. With nothing saved in
// the range it passes on the tile memory's own view without copying; otherwise it lays the saved
// runs over the current bytes in scratch, which must hold `size` bytes. The result may point into
// scratch, so it lasts only until scratch is reused.
const std::byte* DamageTracker::view_original(const DeviceMemory& tiles, std::uint16_t tile,
                                              std::uint32_t address, std::size_t size,
                                              std::span<std::byte> scratch) const {
  const auto end = static_cast<std::uint32_t>(address + size);
  const TileRecord* record = find_record(tile);
  bool overwritten = false;
  if (record != nullptr) {
    for_each_overlap(record->originals, address, end, saved_end,
                     [&](std::uint32_t, const std::vector<std::byte>&) { overwritten = true; });
  }
  if (!overwritten) {
    return tiles.view(tile, address, size, scratch);
  }
  const std::span<std::byte> out = scratch.first(size);
  tiles.read(tile, address, out);
  for_each_overlap(record->originals, address, end, saved_end,
                   [&](std::uint32_t first, const std::vector<std::byte>& bytes) {
                     const std::uint32_t from = std::max(first, address);
                     const std::uint32_t to = std::min(saved_end(first, bytes), end);
                     // Both sides are shifted by their own start: for a run saved at [0x100,
                     // 0x10C) and a view from 0x108, bytes 8 to 11 of the run go to bytes 0 to 3
                     // of the output.
                     std::copy(bytes.begin() + (from - first), bytes.begin() + (to - first),
                               out.begin() + (from - address));
                   });
  return out.data();
}

// True lets end_output_transfer count the slice as intact without reading it, so each doubt
// answers false, which costs only a comparison. coverage_ describes the current transfer, so
// `place` must be the slice that transfer sends.
bool DamageTracker::laid_down_whole(const SlicePlace& place) const {
  const std::uint64_t size = place.end - place.begin;
  if (compare_every_slice_ || !place.host_offset || size == 0 || !coverage_.whole()) {
    return false;
  }
  // The pieces of the file map, each byte taken from the first that maps it as the comparison
  // takes it, map the slice in order onto the host range that was laid down.
  std::uint64_t cursor = 0;  // every slice offset below it is mapped
  bool in_order = true;
  places_.output_file.for_each_first_piece(
      place.file_offset, size,
      [&](std::uint64_t host_offset, std::uint64_t offset, std::uint64_t bytes) {
        // Two pieces of 64 bytes at host offsets H and H + 64 pass, where H is the start of the
        // coverage; with the second at H + 80 the bytes sent would not be those the file maps. A
        // hole shows as an offset past the cursor, and a missing tail as a cursor short of `size`.
        in_order = in_order && offset == cursor && host_offset == coverage_.begin + offset;
        cursor = offset + bytes;
      });
  if (!in_order || cursor != size) {
    return false;
  }
  // The data was sent from the tile bytes the comparison reads only when the output phase wrote
  // none of them.
  const TileRecord* record = find_record(place.tile);
  bool overwritten = false;
  if (record != nullptr) {
    for_each_overlap(record->originals, place.begin, place.end, saved_end,
                     [&](std::uint32_t, const std::vector<std::byte>&) { overwritten = true; });
  }
  return !overwritten;
}

// Takes the position in tiles_ as the tile number, which holds only for a tracker built without
// piece_tiles. The areas of a piece have to come through take_input_piece first.
std::vector<TileRange> DamageTracker::program_areas() const {
  std::vector<TileRange> areas;
  for (std::size_t tile = 0; tile < tiles_.size(); ++tile) {
    for (const auto& [begin, end] : tiles_[tile].program_areas) {
      areas.push_back(TileRange{static_cast<std::uint16_t>(tile), begin, end});
    }
  }
  return areas;
}

std::vector<BindingResult> DamageTracker::results(Phase phase) const {
  return phase == Phase::Input ? input_results_ : output_results_;
}

// The areas of a tile replace those held here rather than merging with them, so a tile should be
// taken from one piece only, and the piece has lost them afterwards. Damage is not taken here but
// handed over through take_input_damage.
void DamageTracker::take_input_piece(DamageTracker& piece, std::span<const std::uint16_t> tiles) {
  for (const std::uint16_t tile : tiles) {
    if (const auto slot = piece.slot(tile)) {
      record(tile).program_areas = std::move(piece.tiles_[*slot].program_areas);
    }
  }
  for (std::size_t b = 0; b < input_results_.size(); ++b) {
    const BindingResult& counted = piece.input_results_[b];
    input_results_[b].intact_bytes += counted.intact_bytes;
    input_results_[b].transfers += counted.transfers;
    input_results_[b].packets += counted.packets;
  }
}

void DamageTracker::take_input_damage(std::vector<Damage> damage) {
  // Replaces the whole list instead of appending, so this belongs before the output phase adds any
  // damage.
  damage_ = std::move(damage);
  // As end_input_phase leaves them.
  for (TileRecord& record : tiles_) {
    record.delivered = Delivered();
  }
  progress_ = {};
}

// Enters the finished transfer's host range into arrived_host_, which maps a beginning to an end
// and the owning output, and reports earlier slices it covers. If output 0 holds [0, 100) and this
// one [40, 60), then [40, 60) is damage to output 0, which keeps [0, 40) and [60, 100).
void DamageTracker::end_output_host_range() {
  if (!judge_overwrites_ || own_begin_ >= own_end_) {
    return;
  }
  const auto index = static_cast<std::uint32_t>(transfer_.index);
  const std::uint16_t tile = places_.outputs.all()[index].tile;
  // upper_bound skips a range that begins at or before own_begin_. Since the ranges do not
  // overlap, only the one just before can still reach into this one, so a single step back is
  // enough.
  auto it = arrived_host_.upper_bound(own_begin_);
  if (it != arrived_host_.begin() && std::prev(it)->second.first > own_begin_) {
    --it;
  }
  // The parts of cut ranges outside this one stay theirs.
  std::vector<std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>>> kept;
  while (it != arrived_host_.end() && it->first < own_end_) {
    const auto [end, owner] = it->second;
    const std::uint64_t from = std::max(it->first, own_begin_);
    const std::uint64_t to = std::min(end, own_end_);
    add_written(Damage::Kind::PlaceOverwritten, Damage::Memory::Host, tile, from, to,
                places_.outputs.all()[owner].place, WriteCause::PacketData);
    // The earlier slice is compared again when the phase ends.
    foreign_host_writes_.add(from, to);
    // The left remainder has the same key as the range being erased, and an insert does not
    // replace an existing key, so remainders wait in `kept` until the walk is over.
    if (it->first < own_begin_) {
      kept.emplace_back(it->first, std::pair(own_begin_, owner));
    }
    if (end > own_end_) {
      kept.emplace_back(own_end_, std::pair(end, owner));
    }
    it = arrived_host_.erase(it);
  }
  arrived_host_.insert(kept.begin(), kept.end());
  // The key is free by now: ranges beginning inside this one were erased, and the remainders lie
  // outside it.
  arrived_host_.emplace(own_begin_, std::pair(own_end_, index));
}

}  // namespace vorelk_device::detail
