#include "vorelk/device/host_exchange_run.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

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
        word[b] = static_cast<std::byte>(buffer.words[k] >> (8 * b));
      }
      memory.write(static_cast<std::uint32_t>(buffer.address + BYTES_PER_WORD * k), word);
    }
  }
  return {};
}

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
  PhaseRunner(const RunOptions& options, DeviceMemory& tiles, std::span<std::byte> host,
              detail::DamageTracker& tracker, RunReport& report, detail::PairSource pairs)
      : options_(options),
        tiles_(tiles),
        host_(host),
        tracker_(tracker),
        report_(report),
        pairs_(pairs) {}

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
        *program, ProgramPlacement{tile, rt::HOST_PACKET_ADDRESS}, tiles_, host_, &tracker_, cache,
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
};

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

void name_results(std::vector<BindingResult>& results,
                  const std::vector<vorelk_package::Binding>& bindings) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    results[i].name = bindings[i].name;
  }
}

}  // namespace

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
  detail::DamageTracker tracker(places, graph.host_inputs.size(), graph.host_outputs.size(), search,
                                judge_overwrites, path == OutputPath::Plain, comparison);
  PhaseRunner runner(
      options, report.tiles, host, tracker, report,
      path == OutputPath::Plain ? detail::PairSource::TileMemory : detail::PairSource::PlacedWords);

  for (std::size_t i = 0; i < layout.inputs.size(); ++i) {
    VORELK_CHECK(runner.run(layout.inputs[i], TransferRef{Phase::Input, i}));
  }
  tracker.end_input_phase(report.tiles, host);
  for (std::size_t j = 0; j < layout.outputs.size(); ++j) {
    VORELK_CHECK(runner.run(layout.outputs[j], TransferRef{Phase::Output, j}));
    tracker.end_output_transfer(report.tiles, host);
    tracker.end_output_host_range();
  }
  tracker.end_output_phase(report.tiles, host);

  report.inputs = tracker.results(Phase::Input);
  report.outputs = tracker.results(Phase::Output);
  name_results(report.inputs, graph.host_inputs);
  name_results(report.outputs, graph.host_outputs);
  report.damage = tracker.take_damage();
  report.program_areas = tracker.program_areas();
  return report;
}

}  // namespace vorelk_device
