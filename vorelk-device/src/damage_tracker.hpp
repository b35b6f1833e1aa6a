#pragma once

// Watches every write of a run and judges it against the places of the layout: a write that
// lands on bytes that already arrived (or that are still to be sent), outside the place it
// belongs to, or outside its transfer's host range is damage. It keeps the tile bytes that the
// output phase overwrites, so that the bytes an output slice left with can be compared with what
// arrived. Everything is kept per range, never per byte.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host_port.hpp"
#include "interval_maps.hpp"
#include "place_overlaps.hpp"
#include "run_places.hpp"
#include "vorelk/device/host_exchange_run.hpp"
#include "vorelk/device/program_executor.hpp"

namespace vorelk_device::detail {

// How one region slice arrived.
struct SliceArrival {
  std::uint64_t intact = 0;
  std::uint64_t differing = 0;
  std::uint64_t first = 0;  // offsets in the slice of the first and last differing byte
  std::uint64_t last = 0;
};

// When the input slices are compared with their files.
enum class InputComparison : std::uint8_t {
  AtPhaseEnd,  // the plain form: every slice when the input phase ends
  // The fast form, for a run without a log: a slice whose bytes arrived whole, in order, is
  // compared when the program that wrote its last bytes ends, while they are still in the cache.
  // It assumes that nothing writes over them until the phase ends, and checks it: a read answer
  // or a new program area that reaches the slice later, or any host write in the input phase,
  // leaves the slice (or every slice) to be compared when the phase ends.
  WhereWritten,
};

class DamageTracker final : public WriteObserver {
 public:
  // `search` is how the places a write reaches are found (the plain scan for comparison). Without
  // `judge_overwrites` no write is judged for the bytes still needed that it overwrites, nor are
  // the arrived bytes kept that only that judgement reads: for a run proven to overwrite none.
  // Without `compare_every_slice`, an output slice that its transfer's packet data laid down
  // whole from its unchanged tile bytes (coverage()) is counted intact without comparing it.
  // With `piece_tiles`, the tracker of one piece of an input phase cut by tiles: every write it is
  // told lands on those tiles, so it searches and keeps only their places and records, and runs
  // no output transfer.
  DamageTracker(const RunPlaces& places, std::size_t input_bindings, std::size_t output_bindings,
                OverlapSearch search = OverlapSearch::Tree, bool judge_overwrites = true,
                bool compare_every_slice = true,
                InputComparison comparison = InputComparison::AtPhaseEnd,
                const std::vector<std::uint16_t>* piece_tiles = nullptr);

  // The writes that follow belong to `transfer`.
  void begin_transfer(TransferRef transfer);
  // Packet data that lies wholly inside this range needs not be told: the host range of the
  // running output transfer's own slice, whose bytes are judged when the transfer ends (empty
  // during the input phase, where all packet data is damage).
  [[nodiscard]] HostRange own_host_range() const;
  // What the host port tells of each piece of packet data, while an output transfer runs (else
  // nullptr: nothing to tell).
  [[nodiscard]] SliceCoverage* coverage() {
    return transfer_.phase == Phase::Output && !compare_every_slice_ ? &coverage_ : nullptr;
  }
  // A program of the running transfer has sent `packets` tile-to-host packets.
  void count_packets(std::uint64_t packets);
  void before_write(const MemoryWrite& write, const DeviceMemory& tiles,
                    std::span<const std::byte> host) override;

  // The running program has ended: compares the input slices whose bytes it finished writing
  // (with InputComparison::WhereWritten).
  void end_program(const DeviceMemory& tiles, std::span<const std::byte> host);
  // Compares every input slice in tile memory with its file in host memory (those not compared
  // where written); with `judged`, only the input places it lists, in ascending order: a tracker
  // of one piece of a run cut by tiles judges the places on its own tiles.
  void end_input_phase(const DeviceMemory& tiles, std::span<const std::byte> host,
                       const std::vector<std::uint32_t>* judged = nullptr);
  // Compares the output slice of the transfer that just ran with what reached host memory.
  void end_output_transfer(const DeviceMemory& tiles, std::span<const std::byte> host);
  // Compares again the output slices that a later transfer wrote into, and reports every slice
  // that differs.
  void end_output_phase(const DeviceMemory& tiles, std::span<const std::byte> host);

  // The output transfer that just ran has written its slice's host range: bytes there that an
  // earlier output slice's transfer had written are overwritten (its packet data inside its own
  // range is not told, so this is judged from the ranges).
  void end_output_host_range();

  [[nodiscard]] std::vector<Damage> take_damage() { return std::move(damage_); }
  // The damage found so far.
  [[nodiscard]] std::size_t damage_found() const { return damage_.size(); }

  // The input phase of a run cut into pieces by tiles, each run by a tracker of its own over the
  // same places that ended it with end_input_phase over the places on its tiles. take_input_piece
  // takes what `piece` kept of its `tiles` and adds its counts per binding; take_input_damage then
  // gives the damage of every piece, in the order a run on one thread finds it. This tracker, which
  // saw no write of the input phase, is then as if it had run and ended the phase itself.
  void take_input_piece(DamageTracker& piece, std::span<const std::uint16_t> tiles);
  void take_input_damage(std::vector<Damage> damage);
  [[nodiscard]] std::vector<TileRange> program_areas() const;
  [[nodiscard]] std::vector<BindingResult> results(Phase phase) const;

 private:
  // Input bytes that arrived, each range owned by the place it arrived for: an index into the
  // input places, or COMMAND_WORD.
  using Delivered = OwnedRanges<std::uint32_t>;
  static constexpr std::uint32_t COMMAND_WORD = UINT32_MAX;

  // A region slice delivered by one read answer: its bytes [begin, end), and its owner in
  // Delivered.
  struct Delivery {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t owner;
    Place place;
  };

  void input_write(const MemoryWrite& write);
  void output_write(const MemoryWrite& write, const DeviceMemory& tiles);
  void host_write(const MemoryWrite& write);
  void deliver(const MemoryWrite& write);
  // The place that a range of Delivered is owned by.
  [[nodiscard]] const SlicePlace& delivered_place(std::uint32_t owner) const;
  // Reports the delivered bytes of `tile` in [begin, end) as overwritten, except those whose
  // owner is in `kept`, and forgets them.
  void overwrite_delivered(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                           WriteCause cause, const std::vector<std::uint32_t>& kept);
  void overwrite_unsent(std::uint16_t tile, std::uint32_t begin, std::uint32_t end,
                        WriteCause cause);
  void keep_original(const DeviceMemory& tiles, std::uint16_t tile, std::uint32_t begin,
                     std::uint32_t end);
  // The `size` bytes of `tile` at `address`, within one page, as they stood before the output
  // phase wrote over them (see DeviceMemory::view).
  [[nodiscard]] const std::byte* view_original(const DeviceMemory& tiles, std::uint16_t tile,
                                               std::uint32_t address, std::size_t size,
                                               std::span<std::byte> scratch) const;
  SliceArrival compare_output(const SlicePlace& place, const DeviceMemory& tiles,
                              std::span<const std::byte> host) const;
  // Whether the running transfer's packet data laid output slice `place` down whole in host memory
  // from its tile bytes as they stood before the output phase: its bytes are then intact.
  [[nodiscard]] bool laid_down_whole(const SlicePlace& place) const;
  // Counts the intact bytes of slice `index` of `phase` for its binding, and reports its bytes
  // that differ.
  void judge(Phase phase, std::size_t index, const SliceArrival& arrival);
  void add(Damage damage);
  // Adds damage that a write of the current transfer did.
  void add_written(Damage::Kind kind, Damage::Memory memory, std::uint16_t tile,
                   std::uint64_t begin, std::uint64_t end, Place place, WriteCause cause);
  void count_transfer(Phase phase, std::uint32_t binding);
  // Input place `index` received its bytes [from, to) from the read answer being written.
  void note_arrival(std::uint32_t index, std::uint32_t from, std::uint32_t to);
  // Input place `index` is written over, or may be: it is compared when the phase ends.
  void spoil(std::uint32_t index);
  [[nodiscard]] SliceArrival compare_input(std::size_t index, const DeviceMemory& tiles,
                                           std::span<const std::byte> host,
                                           FileMap::Hint& hint) const;

  // What is kept of one tile.
  struct TileRecord {
    Delivered delivered;  // input bytes that arrived, and their place (input phase only)
    std::map<std::uint32_t, std::vector<std::byte>> originals;  // overwritten by the output phase
    std::map<std::uint32_t, std::uint32_t> program_areas;
  };
  // The record of `tile`, made when first written.
  TileRecord& record(std::uint16_t tile);
  // The record of `tile`, or nullptr when nothing was written to it.
  [[nodiscard]] const TileRecord* find_record(std::uint16_t tile) const;
  // Where the record of `tile` is in tiles_, when it has one.
  [[nodiscard]] std::optional<std::size_t> slot(std::uint16_t tile) const;

  const RunPlaces& places_;
  bool judge_overwrites_;
  bool compare_every_slice_;
  SliceCoverage coverage_;  // of the running output transfer
  PlaceOverlaps input_overlaps_;
  PlaceOverlaps output_overlaps_;  // without the output places already sent
  TransferRef transfer_;
  // Of the output transfer running: its binding, and the host range its slice's file bytes lie
  // in (empty when no host slice maps the slice's first byte).
  std::uint32_t own_binding_ = 0;
  std::uint64_t own_begin_ = 0;
  std::uint64_t own_end_ = 0;
  std::vector<Damage> damage_;

  std::vector<TileRecord> tiles_;  // by tile, up to the highest tile written; by slot in a piece
  // In the tracker of a piece: per tile, one more than its slot in tiles_ (0: none yet).
  std::vector<std::uint32_t> slots_;
  std::vector<bool> sent_;              // per output place
  GatheredRanges foreign_host_writes_;  // host writes outside the running transfer's range

  // Host bytes that output transfers wrote, each range owned by the index of its output place.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>> arrived_host_;

  std::vector<SliceArrival> output_arrivals_;
  std::vector<BindingResult> input_results_;
  std::vector<BindingResult> output_results_;
  std::vector<std::optional<TransferRef>> last_counted_input_;  // per input binding

  // Of each input place, with InputComparison::WhereWritten: how far its bytes arrived in order
  // from its first byte, and whether it was compared already.
  enum class Progress : std::uint8_t {
    Arriving,
    Arrived,     // whole: compared when the running program ends
    Judged,      // compared where written, intact; its bytes are counted
    AtPhaseEnd,  // compared when the phase ends
  };
  struct InputProgress {
    std::uint32_t until = 0;
    Progress state = Progress::Arriving;
  };
  bool compare_where_written_;
  bool input_host_written_ = false;
  std::vector<InputProgress> progress_;  // per input place
  std::vector<std::uint32_t> arrived_;   // places that arrived whole in the running program
  FileMap::Hint arrival_hint_;           // they arrive in binding and slice order, mostly

  // What deliver() works in, kept between read answers so that none allocates.
  std::vector<Delivery> deliveries_;
  std::vector<std::uint32_t> kept_;
  std::vector<std::uint32_t> bindings_;
};

}  // namespace vorelk_device::detail
