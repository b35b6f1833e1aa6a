#include "vorelk/device/host_exchange_run.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "damage_tracker.hpp"
#include "exchange_run.hpp"
#include "instruction_cache.hpp"
#include "program_run.hpp"
#include "run_places.hpp"
#include "text.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_device {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using detail::hex;

namespace {

constexpr std::uint32_t BYTES_PER_WORD = 4;

// Errors from execution come without their transfer, which only the phase runner knows, so it is
// filled in here.
DeviceError located(DeviceError error, TransferRef transfer) {
  error.transfer = transfer;
  return error;
}

// Writes the graph's initial buffers into tile memory.
std::expected<void, DeviceError> write_initial_buffers(const rt::ExecutableGraph& graph,
                                                       DeviceMemory& tiles) {
  for (std::size_t i = 0; i < graph.initial_buffers.size(); ++i) {
    const rt::InitialBuffer& buffer = graph.initial_buffers[i];
    const std::uint64_t bytes = std::uint64_t{buffer.words.size()} * BYTES_PER_WORD;
    // The address is compared first so that the subtraction after it cannot wrap. The size was
    // computed in 64 bits for the same reason. An empty buffer that starts exactly at the end of
    // tile memory passes.
    if (buffer.tile >= DEVICE_TILE_COUNT || buffer.address > TILE_MEMORY_BYTES ||
        bytes > TILE_MEMORY_BYTES - buffer.address) {
      return std::unexpected(DeviceError{
          .kind = DeviceError::Kind::LayoutMismatch,
          .transfer = std::nullopt,
          .tile = buffer.tile,
          .instruction_index = std::nullopt,
          .detail = "initial buffer " + std::to_string(i) + " of " + std::to_string(bytes) +
                    " bytes at " + hex(buffer.address) + " lies outside tile memory"});
    }
    TileMemory& memory = tiles.tile(buffer.tile);
    for (std::size_t k = 0; k < buffer.words.size(); ++k) {
      std::array<std::byte, BYTES_PER_WORD> word{};
      for (std::size_t b = 0; b < word.size(); ++b) {
        // Stores the low byte first whatever the byte order of the host: 0x11223344 becomes 44 33
        // 22 11.
        word[b] = static_cast<std::byte>(buffer.words[k] >> (8 * b));
      }
      memory.write(static_cast<std::uint32_t>(buffer.address + BYTES_PER_WORD * k), word);
    }
  }
  return {};
}

// Adds field by field, so a counter that is new in ProgramTrace has to be added here too, or the
// run's totals will not include it.
void add_counts(ProgramTrace& totals, const ProgramTrace& trace) {
  totals.instructions += trace.instructions;
  totals.sends += trace.sends;
  totals.words_sent += trace.words_sent;
  totals.packets_to_host += trace.packets_to_host;
  totals.bytes_to_host += trace.bytes_to_host;
  totals.read_requests += trace.read_requests;
  totals.bytes_to_tile += trace.bytes_to_tile;
  totals.zero_byte_reads += trace.zero_byte_reads;
  totals.xreq_pairs += trace.xreq_pairs;
  totals.loose_words += trace.loose_words;
  totals.sans += trace.sans;
  totals.delays += trace.delays;
  totals.fixed_words += trace.fixed_words;
}

// Runs the transfers of one phase, each through its program or its two split programs.
class PhaseRunner {
 public:
  // `watcher`, when given, is told of every write in place of the tracker (and tells it in turn).
  PhaseRunner(const RunOptions& options, DeviceMemory& tiles, std::span<std::byte> host,
              detail::DamageTracker& tracker, RunReport& report, detail::PairSource pairs,
              WriteObserver* watcher = nullptr)
      : options_(options),
        tiles_(tiles),
        host_(host),
        tracker_(tracker),
        report_(report),
        pairs_(pairs),
        watcher_(watcher != nullptr ? watcher : &tracker) {}

  // The tracker is told first, so that the writes of both split programs are put down to this
  // transfer. When split, the coordinator program runs to its end on its own tile before the
  // source program starts on the transfer's tile, and an error in the first leaves the second
  // unrun. A command read runs as one complete program even when splitting is asked for.
  std::expected<void, DeviceError> run(const rt::HostTransfer& transfer, TransferRef ref) {
    tracker_.begin_transfer(ref);
    if (options_.split && transfer.direction != rt::HostDirection::CommandRead) {
      if (auto ran = run_program(transfer, ref, rt::HostProgramRole::Coordinator,
                                 options_.coordinator_tile);
          !ran) {
        return ran;
      }
      return run_program(transfer, ref, rt::HostProgramRole::Source, transfer.physical_tile);
    }
    return run_program(transfer, ref, rt::HostProgramRole::Complete, transfer.physical_tile);
  }

 private:
  std::expected<void, DeviceError> run_program(const rt::HostTransfer& transfer, TransferRef ref,
                                               rt::HostProgramRole role, std::uint16_t tile) {
    // Fast path, assumes nothing: assembled into the program of the role run before, whose
    // storage it keeps; every word of it is assigned anew (an alteration included).
    ex::TileToHostProgram* program = &programs_[static_cast<std::size_t>(role)];
    if (auto assembled = rt::assemble_host_program_into(transfer, role, rt::HOST_PACKET_ADDRESS,
                                                        rt::HOST_COMMAND_ADDRESS,
                                                        rt::HOST_ZERO_READ_ADDRESS, *program);
        !assembled) {
      return std::unexpected(DeviceError{.kind = DeviceError::Kind::Assembly,
                                         .transfer = ref,
                                         .tile = tile,
                                         .instruction_index = std::nullopt,
                                         .detail = assembled.error().message()});
    }
    if (options_.alter_program) {
      options_.alter_program(ref, role, *program);
    }
    std::optional<detail::ProgramLog> log;
    if (options_.observer != nullptr) {
      log.emplace(
          detail::ProgramLog{.observer = *options_.observer, .transfer = ref, .role = role});
    }
    // The plain form decodes every word and runs it step by step; the fast form decodes through
    // the role's cache and runs a program of one shape with the one before as its summary.
    detail::InstructionCache* cache = pairs_ == detail::PairSource::TileMemory
                                          ? nullptr
                                          : &instructions_[static_cast<std::size_t>(role)];
    const auto trace = detail::execute_program(
        *program, ProgramPlacement{tile, rt::HOST_PACKET_ADDRESS}, tiles_, host_, watcher_, cache,
        tracker_.own_host_range(), log ? &*log : nullptr, tracker_.coverage(), pairs_);
    if (!trace) {
      return std::unexpected(located(trace.error(), ref));
    }
    tracker_.end_program(tiles_, host_);
    tracker_.count_packets(trace->packets_to_host);
    add_counts(report_.totals, *trace);
    ++report_.programs;
    return {};
  }

  const RunOptions& options_;
  DeviceMemory& tiles_;
  std::span<std::byte> host_;
  detail::DamageTracker& tracker_;
  RunReport& report_;
  detail::PairSource pairs_;
  std::array<detail::InstructionCache, 3> instructions_;  // by role
  std::array<ex::TileToHostProgram, 3> programs_;         // by role, the last assembled
  WriteObserver* watcher_;
};

// What a tracker is made with, for the run's one and for those of its pieces.
struct TrackerForm {
  detail::OverlapSearch search;
  bool judge_overwrites;
  bool compare_every_slice;
  detail::InputComparison comparison;
};

detail::DamageTracker& make_tracker(std::optional<detail::DamageTracker>& tracker,
                                    const detail::RunPlaces& places,
                                    const rt::ExecutableGraph& graph, const TrackerForm& form,
                                    const std::vector<std::uint16_t>* piece_tiles = nullptr) {
  return tracker.emplace(places, graph.host_inputs.size(), graph.host_outputs.size(), form.search,
                         form.judge_overwrites, form.compare_every_slice, form.comparison,
                         piece_tiles);
}

// A piece of the input phase of a run cut by tiles: the tiles it owns, the input transfers that
// run on them and the input places on them, run with tile memory, a tracker over its own tiles and
// counts of its own.
struct InputPiece {
  std::vector<std::uint16_t> tiles;
  std::vector<bool> owns = std::vector<bool>(DEVICE_TILE_COUNT);  // by tile
  std::vector<std::size_t> transfers;                             // into layout.inputs, ascending
  std::vector<std::uint32_t> places;  // into the input places, ascending
  std::uint64_t work = 0;
  RunReport counts;  // its programs, their totals, and the memory of its tiles
  std::optional<detail::DamageTracker> tracker;
  // Per transfer run: its index, and where its damage ends in `damage`. The damage after the
  // last transfer's is that of the places compared when the phase ended.
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  std::vector<Damage> damage;
  std::optional<std::size_t> stop;  // the transfer it stopped at
  // It stopped before a write outside the piece (its error is then none): the run is to run on
  // one thread.
  bool left = false;
  std::optional<DeviceError> error;
};

// Thrown by a piece's guard before a write that would leave its piece, and caught where the piece
// runs: it never leaves the run. An exception is the one way to stop a program before a write
// without a check in the executor for a case that the layout's own programs never meet.
struct LeavesPiece {};

// Tells the tracker of a piece of every write of its programs that stays in the piece: a write to
// a tile it owns. Before any other write, a host write above all, it stops the program: so no
// piece writes host memory, which every piece reads, nor the tile memory of another.
class PieceGuard final : public WriteObserver {
 public:
  PieceGuard(detail::DamageTracker& tracker, const std::vector<bool>& owns)
      : tracker_(tracker), owns_(owns) {}

  void before_write(const MemoryWrite& write, const DeviceMemory& tiles,
                    std::span<const std::byte> host) override {
    if (write.cause == WriteCause::PacketData || write.tile >= owns_.size() || !owns_[write.tile]) {
      throw LeavesPiece{};
    }
    tracker_.before_write(write, tiles, host);
  }

 private:
  detail::DamageTracker& tracker_;
  const std::vector<bool>& owns_;
};

// The input phase cut by tiles into at most `threads` pieces, or none when it does not cut into
// two. The tiles that one transfer writes go to one piece: its own, and for the command read
// tile 0 as well, where its answer lands; the place on a tile goes with it. Whole tiles go to the
// piece with the least work, those with the most transfers first.
std::vector<InputPiece> cut_input_phase(const rt::HostLayout& layout,
                                        const detail::RunPlaces& places, unsigned threads) {
  constexpr std::uint32_t NONE = UINT32_MAX;
  std::vector<std::uint32_t> unit_of(DEVICE_TILE_COUNT, NONE);
  std::vector<std::uint64_t> work;  // per unit
  std::vector<std::vector<std::uint16_t>> unit_tiles;
  const auto unit = [&](std::uint16_t tile) {
    if (unit_of[tile] == NONE) {
      unit_of[tile] = static_cast<std::uint32_t>(work.size());
      work.push_back(0);
      unit_tiles.push_back({tile});
    }
    return unit_of[tile];
  };
  for (const rt::HostTransfer& transfer : layout.inputs) {
    const std::uint16_t tile = transfer.physical_tile;
    if (tile >= DEVICE_TILE_COUNT) {
      return {};  // the run meets its fault in its own place
    }
    if (transfer.direction == rt::HostDirection::CommandRead) {
      // Its answer lands on tile 0: its own tile goes with it.
      const std::uint32_t with_zero = unit(0);
      if (unit_of[tile] == NONE) {
        unit_of[tile] = with_zero;
        unit_tiles[with_zero].push_back(tile);
      } else if (unit_of[tile] != with_zero) {
        return {};  // a second command read, on a tile taken already
      }
    }
    ++work[unit(tile)];
  }
  const auto inputs = places.inputs.all();
  for (const detail::SlicePlace& place : inputs) {
    if (place.tile >= DEVICE_TILE_COUNT) {
      return {};
    }
    static_cast<void>(unit(place.tile));
  }
  if (places.command_word && places.command_word->tile < DEVICE_TILE_COUNT) {
    static_cast<void>(unit(places.command_word->tile));
  }
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(threads, work.size()));
  if (count < 2) {
    return {};
  }
  std::vector<std::uint32_t> order(work.size());
  for (std::uint32_t u = 0; u < order.size(); ++u) {
    order[u] = u;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return work[a] > work[b]; });
  std::vector<InputPiece> pieces(count);
  std::vector<std::uint32_t> piece_of(work.size());
  for (const std::uint32_t u : order) {
    const auto lightest = static_cast<std::size_t>(
        std::min_element(pieces.begin(), pieces.end(),
                         [](const InputPiece& a, const InputPiece& b) { return a.work < b.work; }) -
        pieces.begin());
    piece_of[u] = static_cast<std::uint32_t>(lightest);
    pieces[lightest].work += work[u] + 1;
    for (const std::uint16_t tile : unit_tiles[u]) {
      pieces[lightest].tiles.push_back(tile);
      pieces[lightest].owns[tile] = true;
    }
  }
  for (std::size_t i = 0; i < layout.inputs.size(); ++i) {
    pieces[piece_of[unit_of[layout.inputs[i].physical_tile]]].transfers.push_back(i);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    pieces[piece_of[unit_of[inputs[i].tile]]].places.push_back(static_cast<std::uint32_t>(i));
  }
  return pieces;
}

// Runs the input transfers of one piece in order, until the first that fails or would write
// outside the piece, then compares the places on its tiles.
void run_input_piece(InputPiece& piece, const rt::HostLayout& layout,
                     const detail::RunPlaces& places, const rt::ExecutableGraph& graph,
                     std::span<std::byte> host, const RunOptions& options, const TrackerForm& form,
                     detail::PairSource pairs) {
  detail::DamageTracker& tracker = make_tracker(piece.tracker, places, graph, form, &piece.tiles);
  PieceGuard guard(tracker, piece.owns);
  PhaseRunner runner(options, piece.counts.tiles, host, tracker, piece.counts, pairs, &guard);
  for (const std::size_t i : piece.transfers) {
    std::expected<void, DeviceError> ran;
    try {
      ran = runner.run(layout.inputs[i], TransferRef{Phase::Input, i});
    } catch (const LeavesPiece&) {
      piece.stop = i;
      piece.left = true;
      return;
    }
    if (!ran) {
      piece.stop = i;
      piece.error = std::move(ran).error();
      return;
    }
    piece.ends.emplace_back(i, tracker.damage_found());
  }
  tracker.end_input_phase(piece.counts.tiles, host, &piece.places);
  piece.damage = tracker.take_damage();
}

// The damage of every piece in the order a run on one thread finds it: that of the writes of each
// transfer, in transfer order, then that of the places compared when the phase ends, in place
// order (binding, then slice).
std::vector<Damage> merge_input_damage(std::vector<InputPiece>& pieces) {
  struct Found {
    std::size_t transfer;
    std::vector<Damage>* damage;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Found> written;
  std::vector<Damage*> compared;
  for (InputPiece& piece : pieces) {
    std::size_t begin = 0;
    for (const auto& [transfer, end] : piece.ends) {
      if (end > begin) {
        written.push_back(Found{transfer, &piece.damage, begin, end});
      }
      begin = end;
    }
    for (std::size_t k = begin; k < piece.damage.size(); ++k) {
      compared.push_back(&piece.damage[k]);
    }
  }
  std::sort(written.begin(), written.end(),
            [](const Found& a, const Found& b) { return a.transfer < b.transfer; });
  std::sort(compared.begin(), compared.end(), [](const Damage* a, const Damage* b) {
    return std::pair(a->place.binding, a->place.slice) <
           std::pair(b->place.binding, b->place.slice);
  });
  std::vector<Damage> merged;
  for (const Found& found : written) {
    merged.insert(merged.end(), found.damage->begin() + static_cast<std::ptrdiff_t>(found.begin),
                  found.damage->begin() + static_cast<std::ptrdiff_t>(found.end));
  }
  for (const Damage* damage : compared) {
    merged.push_back(*damage);
  }
  return merged;
}

// The input phase run in `pieces` side by side, each over its own tiles of `report.tiles`, which it
// is lent, with `tracker` then as if it had run the phase itself. Every write of a piece is to a
// tile of its own (its guard stops a program before any other), so the pieces share nothing but
// the places and the host memory they read, which none writes. Fails with the fault of the first
// transfer that faults when no piece stopped earlier; false when a piece stopped first before a
// write outside it: the run is then to run again on one thread, from the tile memory it started
// with, and sees nothing of the attempt (host memory is as it was).
std::expected<bool, DeviceError> run_input_pieces(
    std::vector<InputPiece>& pieces, const rt::HostLayout& layout, const detail::RunPlaces& places,
    const rt::ExecutableGraph& graph, std::span<std::byte> host, const RunOptions& options,
    const TrackerForm& form, detail::PairSource pairs, RunReport& report,
    detail::DamageTracker& tracker) {
  for (InputPiece& piece : pieces) {
    piece.counts.tiles = DeviceMemory(options.tile_fill);
    for (const std::uint16_t tile : piece.tiles) {
      piece.counts.tiles.take_tile(report.tiles, tile);
    }
  }
  const auto run = [&](InputPiece& piece) {
    run_input_piece(piece, layout, places, graph, host, options, form, pairs);
  };
  {
    // The pieces are independent: those that get no thread of their own (the system refused one)
    // run on this thread after the first, with the same result.
    std::vector<std::jthread> threads;
    threads.reserve(pieces.size() - 1);
    std::size_t started = 1;
    for (; started < pieces.size(); ++started) {
      try {
        threads.emplace_back(run, std::ref(pieces[started]));
      } catch (const std::system_error&) {
        break;
      }
    }
    run(pieces.front());
    for (std::size_t p = started; p < pieces.size(); ++p) {
      run(pieces[p]);
    }
  }
  const InputPiece* first = nullptr;
  for (const InputPiece& piece : pieces) {
    if (piece.stop && (first == nullptr || *piece.stop < *first->stop)) {
      first = &piece;
    }
  }
  if (first != nullptr) {
    if (first->left) {
      return false;
    }
    return std::unexpected(*first->error);
  }
  for (InputPiece& piece : pieces) {
    for (const std::uint16_t tile : piece.tiles) {
      report.tiles.take_tile(piece.counts.tiles, tile);
    }
    add_counts(report.totals, piece.counts.totals);
    report.programs += piece.counts.programs;
    tracker.take_input_piece(*piece.tracker, piece.tiles);
  }
  tracker.take_input_damage(merge_input_damage(pieces));
  return true;
}

// Fast path, assumes: the programs run are the layout's own, unaltered, at the fixed tile
// addresses and in the run's mode, which is what the hazard pass models; its hazards are then the
// run's PlaceOverwritten damage record for record (the hazard properties hold them so), and with
// none the tracker needs not judge overwrites. A pass that fails leaves the run to the plain form,
// which meets the failure in its own place.
bool proven_clear(const rt::HostLayout& layout, const rt::ExecutableGraph& graph,
                  const RunOptions& options) {
  if (options.alter_program) {
    return false;
  }
  const auto hazards = rt::find_layout_hazards(
      graph, layout, rt::FIXED_HOST_TILE_ADDRESSES,
      rt::ProgramMode{.split = options.split, .coordinator_tile = options.coordinator_tile});
  return hazards && hazards->hazards.empty();
}

// Results and bindings are matched by index, so there must be a binding for each result. The
// tracker is built with the sizes of these same lists.
void name_results(std::vector<BindingResult>& results,
                  const std::vector<vorelk_package::Binding>& bindings) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    results[i].name = bindings[i].name;
  }
}

}  // namespace

// Empty lists count as intact, so a report that has not been filled yet answers true.
bool RunReport::intact() const {
  const auto all_intact = [](const std::vector<BindingResult>& results) {
    return std::all_of(results.begin(), results.end(),
                       [](const BindingResult& result) { return result.intact(); });
  };
  return damage.empty() && all_intact(inputs) && all_intact(outputs);
}

std::expected<RunReport, DeviceError> run_host_exchange(const rt::HostLayout& layout,
                                                        const rt::ExecutableGraph& graph,
                                                        rt::HostMemory& host_memory,
                                                        const RunOptions& options) {
  return detail::run_host_exchange(layout, graph, host_memory, options,
                                   detail::OverlapSearch::TreeAfterLast,
                                   detail::OverwriteJudging::UnlessProvenClear,
                                   detail::OutputPath::Fast, detail::InputComparison::WhereWritten);
}

std::expected<RunReport, DeviceError> detail::run_host_exchange(
    const rt::HostLayout& layout, const rt::ExecutableGraph& graph, rt::HostMemory& host_memory,
    const RunOptions& options, OverlapSearch search, OverwriteJudging judging, OutputPath path,
    InputComparison comparison) {
  VORELK_TRY(auto places, detail::find_run_places(layout, graph));
  RunReport report;
  report.tiles = DeviceMemory(options.tile_fill);
  VORELK_CHECK(write_initial_buffers(graph, report.tiles));
  const std::span<std::byte> host = host_memory.bytes();
  const bool judge_overwrites =
      judging == OverwriteJudging::EveryWrite || !proven_clear(layout, graph, options);
  // The log sees a run as the plain form makes it.
  if (options.observer != nullptr) {
    comparison = InputComparison::AtPhaseEnd;
  }
  const TrackerForm form{search, judge_overwrites, path == OutputPath::Plain, comparison};
  const auto pairs =
      path == OutputPath::Plain ? detail::PairSource::TileMemory : detail::PairSource::PlacedWords;
  std::optional<detail::DamageTracker> tracked;
  detail::DamageTracker* tracker = &make_tracker(tracked, places, graph, form);

  // The input phase side by side, by tiles. On one thread: with an observer or altered programs
  // (both are told of or called in run order, from one thread); in split mode, where every
  // coordinator program writes the packet area of one tile that the next reads, so no transfer
  // is independent of the one before.
  const unsigned threads =
      options.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.threads;
  bool inputs_ran = false;
  if (threads > 1 && options.observer == nullptr && !options.alter_program && !options.split) {
    std::vector<InputPiece> pieces = cut_input_phase(layout, places, threads);
    if (!pieces.empty()) {
      VORELK_TRY(inputs_ran, run_input_pieces(pieces, layout, places, graph, host, options, form,
                                              pairs, report, *tracker));
      if (!inputs_ran) {
        // Nothing the pieces did is seen again: they wrote only the tile memory lent them.
        report = RunReport();
        report.tiles = DeviceMemory(options.tile_fill);
        VORELK_CHECK(write_initial_buffers(graph, report.tiles));
        tracker = &make_tracker(tracked, places, graph, form);
      }
    }
  }
  PhaseRunner runner(options, report.tiles, host, *tracker, report, pairs);
  if (!inputs_ran) {
    for (std::size_t i = 0; i < layout.inputs.size(); ++i) {
      VORELK_CHECK(runner.run(layout.inputs[i], TransferRef{Phase::Input, i}));
    }
    tracker->end_input_phase(report.tiles, host);
  }
  for (std::size_t j = 0; j < layout.outputs.size(); ++j) {
    VORELK_CHECK(runner.run(layout.outputs[j], TransferRef{Phase::Output, j}));
    tracker->end_output_transfer(report.tiles, host);
    tracker->end_output_host_range();
  }
  tracker->end_output_phase(report.tiles, host);

  report.inputs = tracker->results(Phase::Input);
  report.outputs = tracker->results(Phase::Output);
  name_results(report.inputs, graph.host_inputs);
  name_results(report.outputs, graph.host_outputs);
  report.damage = tracker->take_damage();
  report.program_areas = tracker->program_areas();
  return report;
}

}  // namespace vorelk_device
