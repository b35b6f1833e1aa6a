/*
 * Runs one tile's host-exchange program: checks the placement, writes the packet words into tile
 * memory, executes the instructions in order and returns a trace of counts and registers, or the
 * error that stopped it. Sends go to a host port, which must be finished after the last
 * instruction before the trace is returned. Instructions are either stepped one at a time or, when
 * a cache is given and its summary is faultless, replayed from that summary with the same result.
 * A logged run steps every instruction it reaches, so that an observer hears of each. The stepping
 * code and the summary must agree on what each instruction does.
 */
#include "vorelk/device/program_executor.hpp"

#include <array>
#include <bit>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "host_port.hpp"
#include "instruction_cache.hpp"
#include "program_run.hpp"
#include "text.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_device {

namespace ex = vorelk_exchange;
using detail::hex;

namespace {

constexpr std::uint32_t BYTES_PER_WORD = 4;
// Sends of the host exchange go in this direction, towards the host.
constexpr std::uint32_t TOWARDS_HOST = 3;
// Of the special registers a put can name, the trace keeps only this one and the next; a put into
// another leaves the trace's registers as they were.
constexpr std::uint8_t MUX_REGISTER = 160;
constexpr std::uint8_t READ_WORDS_REGISTER = 166;
constexpr std::uint8_t M8 = 8;

// Places the packet words at `address` of `memory`, each word little-endian.
void place_words(TileMemory& memory, std::uint32_t address, std::span<const std::uint32_t> words) {
  // On a little-endian machine the words already lie in memory in tile byte order, so they are
  // written in one go without a copy.
  if constexpr (std::endian::native == std::endian::little) {
    memory.write(address, std::as_bytes(words));
  } else {
    for (std::size_t k = 0; k < words.size(); ++k) {
      std::array<std::byte, 4> bytes{};
      // Lowest byte first: the word 0x11223344 is stored as 44 33 22 11, and word k lands 4 * k
      // bytes after the address.
      for (std::size_t b = 0; b < 4; ++b) {
        bytes[b] = static_cast<std::byte>(words[k] >> (8 * b));
      }
      memory.write(static_cast<std::uint32_t>(address + BYTES_PER_WORD * k), bytes);
    }
  }
}

// The registers and the port of one program while it runs.
class ProgramRun {
 public:
  ProgramRun(ProgramPlacement at, TileMemory& memory, std::span<std::byte> host,
             const DeviceMemory& tiles, WriteObserver* observer, detail::HostRange unobserved,
             std::vector<PortEvent>* port_events, detail::SliceCoverage* coverage)
      : at_(at),
        memory_(memory),
        port_(at.tile, host, tiles, observer, unobserved, trace_, port_events, coverage) {}

  // The program's packet words, which it placed at `address` before it runs (little-endian, so
  // that each tile word is the packet word).
  void placed(std::uint32_t address, std::span<const std::uint32_t> words) {
    // The port is handed the words only where their bytes in this machine's memory equal the
    // tile's bytes. Elsewhere it gets the address with an empty span, so that it can't take
    // differently ordered bytes for the tile's.
    if constexpr (std::endian::native == std::endian::little) {
      port_.placed(address, words);
    } else {
      port_.placed(address, {});
    }
  }

  // Runs the instruction at `index`, decoded.
  std::expected<void, DeviceError> step(const ex::Instruction& decoded, std::uint64_t index) {
    // Counts the instruction before it runs; run_summarised() reaches the same total by adding the
    // number of records at once.
    ++trace_.instructions;
    // Sends are tested for ahead of the general visit, which would pick the same overload of
    // run().
    if (const auto* send = std::get_if<ex::SendInstruction>(&decoded)) {
      return run(*send, index);
    }
    return std::visit([&](const auto& instruction) { return run(instruction, index); }, decoded);
  }

  // What the instruction `decoded`, which just ran, did to the registers and which words it sent,
  // for a run's log. A send refused before it read its words sent nothing.
  void describe(const ex::Instruction& decoded, const std::expected<void, DeviceError>& stepped,
                ExecutedInstruction& record) const {
    // This has to follow step() directly: the values come from the trace's registers as they stand
    // now, and a later instruction may overwrite them. The register number wraps as it does in
    // run(), so with sixteen registers number 17 is logged as 1.
    if (const auto* set = std::get_if<ex::SetImmediateInstruction>(&decoded)) {
      const std::size_t number = set->general_register % trace_.general_registers.size();
      record.register_written = RegisterWrite{.file = RegisterWrite::File::General,
                                              .number = static_cast<std::uint8_t>(number),
                                              .value = trace_.general_registers[number]};
    } else if (const auto* put = std::get_if<ex::PutSpecialFromM8Instruction>(&decoded)) {
      // The put leaves m8's value in the special register (the run keeps only the two it reads).
      record.register_written = RegisterWrite{.file = RegisterWrite::File::Special,
                                              .number = put->special_register,
                                              .value = trace_.general_registers[M8]};
    } else if (const auto* send = std::get_if<ex::SendInstruction>(&decoded);
               send != nullptr &&
               (stepped || (stepped.error().kind != DeviceError::Kind::SendDirection &&
                            stepped.error().kind != DeviceError::Kind::SendPastTileMemory))) {
      // Only a send that passed both checks in run() gets here, so the address lies within tile
      // memory. A send that the port failed for another reason is still logged, because its words
      // had been handed over.
      record.sent = SentWords{.address = send->base_word * BYTES_PER_WORD,
                              .words = send->count_minus_one + 1};
    }
  }
  [[nodiscard]] std::uint64_t data_cursor() const { return port_.data_cursor(); }
  template <class Visit>
  void for_each_pending_read(Visit&& visit) const {
    port_.for_each_pending_read(std::forward<Visit>(visit));
  }

  // Runs the program whose decoded records are `decoded` and whose summary, which is faultless,
  // is `summary`, as step() on each record in turn does: the sends through the port in order,
  // and the counts and registers the other records leave.
  std::expected<void, DeviceError> run_summarised(const detail::ProgramSummary& summary,
                                                  std::span<const ex::Instruction> decoded) {
    // Sends are replayed before the registers are set, though the program may mix them. The order
    // among the sends is kept, and each is counted before it is delivered, as in run(). Their
    // direction and range aren't checked again, which is why the summary must be faultless.
    for (const detail::ProgramSummary::Send& send : summary.sends) {
      ++trace_.sends;
      trace_.words_sent += send.words;
      VORELK_CHECK(port_.deliver(memory_, send.address, send.words, send.index));
    }
    trace_.instructions += decoded.size();
    trace_.sans += summary.sans;
    trace_.delays += summary.delays;
    trace_.fixed_words += summary.fixed_words;
    // Values are read from the current records, not from the summary, because the cache keeps a
    // summary when only a set-immediate's value changes. If record 2 sets m8 to 5 in one program
    // and to 6 in the next, both share a summary that names index 2, and the second trace still
    // shows 6. The records must therefore be those the summary was made for, or std::get throws.
    const auto immediate = [&](std::uint32_t index) {
      return std::get<ex::SetImmediateInstruction>(decoded[index]).immediate;
    };
    for (const detail::ProgramSummary::LastSet& set : summary.last_sets) {
      trace_.general_registers[set.general_register] = immediate(set.index);
    }
    // The source is an index plus one, which leaves 0 free to mean none: a source of 1 reads
    // record 0, and a source of 0 gives the value 0.
    trace_.mux = summary.mux_source == 0 ? 0 : immediate(summary.mux_source - 1);
    trace_.read_words =
        summary.read_words_source == 0 ? 0 : immediate(summary.read_words_source - 1);
    return {};
  }

  // Call this once, after the last instruction and after any look at the pending reads. The trace
  // is copied out only when the port has finished without an error, so a failed run yields no
  // trace.
  std::expected<ProgramTrace, DeviceError> finish(DeviceMemory& tiles) {
    VORELK_CHECK(port_.finish(tiles));
    return trace_;
  }

 private:
  // The transfer stays empty because a ProgramRun isn't told which one it serves; the tile and the
  // instruction index are what it knows.
  DeviceError fault(DeviceError::Kind kind, std::uint64_t index, std::string detail) const {
    return DeviceError{.kind = kind,
                       .transfer = std::nullopt,
                       .tile = at_.tile,
                       .instruction_index = index,
                       .detail = std::move(detail)};
  }

  // Kept out of line so that building the message doesn't weigh on the path of sends that pass.
  // Call it only for a send that run() refused: the direction is tested first, and whatever
  // remains is reported as passing the end of memory. A send wrong in both ways is thus reported
  // for its direction.
  [[gnu::cold, gnu::noinline]] DeviceError send_fault(const ex::SendInstruction& send,
                                                      std::uint64_t index) const {
    if (send.direction != TOWARDS_HOST) {
      return fault(DeviceError::Kind::SendDirection, index,
                   "send goes towards " + std::to_string(send.direction) +
                       ", not towards the host (" + std::to_string(TOWARDS_HOST) + ")");
    }
    return fault(DeviceError::Kind::SendPastTileMemory, index,
                 "send of " + detail::count_of(send.count_minus_one + 1, "word", "words") +
                     " from " + hex(std::uint64_t{send.base_word} * BYTES_PER_WORD) +
                     " passes the end of tile memory at " + hex(TILE_MEMORY_BYTES));
  }

  std::expected<void, DeviceError> run(const ex::SendInstruction& send, std::uint64_t index) {
    const std::uint32_t words = send.count_minus_one + 1;
    // Widened to 64 bits before multiplying: a base word of 0x40000000 would wrap to address 0 in
    // 32 bits and slip past the check below.
    const std::uint64_t address = std::uint64_t{send.base_word} * BYTES_PER_WORD;
    // A send may end exactly at the end of tile memory. A count_minus_one of 3 means 4 words, so
    // 16 bytes must fit from the address on. summarise() repeats this condition and has to change
    // with it.
    if (send.direction != TOWARDS_HOST ||
        address + std::uint64_t{words} * BYTES_PER_WORD > TILE_MEMORY_BYTES) {
      return std::unexpected(send_fault(send, index));
    }
    ++trace_.sends;
    trace_.words_sent += words;
    return port_.deliver(memory_, static_cast<std::uint32_t>(address), words, index);
  }
  // Copies m8 as it is at this moment; setting m8 afterwards doesn't alter the copy.
  std::expected<void, DeviceError> run(const ex::PutSpecialFromM8Instruction& put, std::uint64_t) {
    if (put.special_register == MUX_REGISTER) {
      trace_.mux = trace_.general_registers[M8];
    } else if (put.special_register == READ_WORDS_REGISTER) {
      trace_.read_words = trace_.general_registers[M8];
    }
    return {};
  }
  std::expected<void, DeviceError> run(const ex::SetImmediateInstruction& set, std::uint64_t) {
    // The remainder keeps the index inside the register array whatever number was decoded.
    // summarise() folds the number in the same way, so both must use the same register count.
    trace_.general_registers[set.general_register % trace_.general_registers.size()] =
        set.immediate;
    return {};
  }
  std::expected<void, DeviceError> run(const ex::SansInstruction&, std::uint64_t) {
    ++trace_.sans;
    return {};
  }
  std::expected<void, DeviceError> run(const ex::DelayInstruction&, std::uint64_t) {
    ++trace_.delays;
    return {};
  }
  std::expected<void, DeviceError> run(const ex::FixedInstruction&, std::uint64_t) {
    ++trace_.fixed_words;
    return {};
  }
  // The one overload that fails whenever it is called. summarise() marks a program holding such a
  // word as not faultless, which sends it through step() so that this error carries the index.
  std::expected<void, DeviceError> run(const ex::UnknownInstruction& unknown, std::uint64_t index) {
    return std::unexpected(fault(DeviceError::Kind::UnknownInstruction, index,
                                 "word " + hex(unknown.word) + " is no instruction"));
  }

  ProgramPlacement at_;
  TileMemory& memory_;
  // The registers live in the trace itself (m0 to m15 and, of the special registers, the only two
  // ever read), so that none is copied into it at the end: the copy's wide loads of registers
  // just set waited on their narrow stores.
  ProgramTrace trace_;
  // Declared after the trace, which its constructor is handed: members are built in declaration
  // order, so moving this above the trace would pass on an object not yet built.
  detail::HostPort port_;
};

}  // namespace

// Makes one pass that mirrors the run() overloads without touching memory. At the first record
// that would fault it returns early with a partly filled summary, of which only the faultless flag
// may be used.
detail::ProgramSummary detail::summarise(std::span<const ex::Instruction> decoded) {
  ProgramSummary summary;
  std::array<std::uint32_t, 16> set_by{};  // per general register: index + 1 of its last set
  for (std::size_t index = 0; index < decoded.size(); ++index) {
    const ex::Instruction& record = decoded[index];
    if (const auto* send = std::get_if<ex::SendInstruction>(&record)) {
      const std::uint64_t address = std::uint64_t{send->base_word} * BYTES_PER_WORD;
      const std::uint64_t words = std::uint64_t{send->count_minus_one} + 1;
      if (send->direction != TOWARDS_HOST || address + words * BYTES_PER_WORD > TILE_MEMORY_BYTES) {
        summary.faultless = false;
        return summary;
      }
      summary.sends.push_back(ProgramSummary::Send{.index = index,
                                                   .address = static_cast<std::uint32_t>(address),
                                                   .words = static_cast<std::uint32_t>(words)});
    } else if (const auto* set = std::get_if<ex::SetImmediateInstruction>(&record)) {
      // A later set of the same register replaces the earlier one. Storing the index plus one
      // keeps a set at index 0 apart from a register that was not set.
      set_by[set->general_register % set_by.size()] = static_cast<std::uint32_t>(index + 1);
    } else if (const auto* put = std::get_if<ex::PutSpecialFromM8Instruction>(&record)) {
      if (put->special_register == MUX_REGISTER) {
        // Takes the set in force at this put. With m8 set at index 0, put at 1 and set again at 4,
        // the source stays 1 and names record 0, while the last set of m8 becomes index 4.
        summary.mux_source = set_by[M8];
      } else if (put->special_register == READ_WORDS_REGISTER) {
        summary.read_words_source = set_by[M8];
      }
    } else if (std::holds_alternative<ex::SansInstruction>(record)) {
      ++summary.sans;
    } else if (std::holds_alternative<ex::DelayInstruction>(record)) {
      ++summary.delays;
    } else if (std::holds_alternative<ex::FixedInstruction>(record)) {
      ++summary.fixed_words;
    } else {
      summary.faultless = false;  // an unknown word
      return summary;
    }
  }
  // Lists each register that was set once, in register order, and turns the stored number back
  // into a plain index.
  for (std::size_t r = 0; r < set_by.size(); ++r) {
    if (set_by[r] != 0) {
      summary.last_sets.push_back(ProgramSummary::LastSet{
          .general_register = static_cast<std::uint8_t>(r), .index = set_by[r] - 1});
    }
  }
  return summary;
}

std::expected<ProgramTrace, DeviceError> execute_program(const ex::TileToHostProgram& program,
                                                         ProgramPlacement at, DeviceMemory& tiles,
                                                         std::span<std::byte> host,
                                                         WriteObserver* observer) {
  // Runs with neither cache nor log, so each word is decoded just before it is stepped.
  return detail::execute_program(program, at, tiles, host, observer, nullptr, {});
}

namespace {

// Runs the instructions of a program placed at `at` as execute_program does, telling `log` of each
// as it runs (a faulting one too) and of every read answered at the end.
std::expected<ProgramTrace, DeviceError> execute_logged(
    std::span<const std::uint32_t> words, std::span<const std::uint32_t> packet_words,
    ProgramPlacement at, TileMemory& memory, DeviceMemory& tiles, std::span<std::byte> host,
    WriteObserver* observer, detail::InstructionCache* cache, detail::HostRange unobserved,
    const detail::ProgramLog& log, detail::SliceCoverage* coverage, detail::PairSource pairs) {
  // One record serves the whole loop. It is declared before the run, which gets the address of its
  // port events, so it outlives the run and its event list must be cleared in place.
  ExecutedInstruction record;
  record.transfer = log.transfer;
  record.role = log.role;
  record.tile = at.tile;
  ProgramRun run(at, memory, host, tiles, observer, unobserved, &record.port, coverage);
  // The port has to learn of the placed words before the first send is stepped.
  if (pairs == detail::PairSource::PlacedWords) {
    run.placed(at.packet_address, packet_words);
  }
  const std::span<const ex::Instruction> cached =
      cache != nullptr ? cache->decode(words) : std::span<const ex::Instruction>();
  for (std::size_t index = 0; index < words.size(); ++index) {
    record.index = index;
    record.word = words[index];
    record.decoded = cache != nullptr ? cached[index] : ex::decode_instruction(words[index]);
    // Clears what the previous instruction left, or its register write, sent words and port events
    // would be logged again under this one.
    record.register_written.reset();
    record.sent.reset();
    record.port.clear();
    const std::uint64_t cursor = run.data_cursor();
    auto stepped = run.step(record.decoded, index);
    run.describe(record.decoded, stepped, record);
    // If the cursor moved from 64 to 128 and the port logged no event, one event covering host
    // bytes 64 to 128 is added. Events the port did log are left alone.
    if (record.port.empty() && run.data_cursor() != cursor) {
      // A send of the packet's data alone, which the port takes without telling the log.
      PortEvent data;
      data.host_begin = cursor;
      data.host_end = run.data_cursor();
      record.port.push_back(std::move(data));
    }
    if (!stepped) {
      // The kind and detail are copied into the record, and the observer is told, before the error
      // is moved out to the caller. The port isn't finished on this path and no answered read is
      // reported.
      record.fault = stepped.error().kind;
      record.fault_detail = stepped.error().detail;
      log.observer.executed(record);
      return std::unexpected(std::move(stepped).error());
    }
    log.observer.executed(record);
  }
  // The reads are gathered while they are still pending, but reported only once finish() has
  // succeeded, so a failed finish announces no answers.
  std::vector<AnsweredRead> answers;
  run.for_each_pending_read([&](const detail::HostPort::ReadRequest& read) {
    answers.push_back(AnsweredRead{.transfer = log.transfer,
                                   .role = log.role,
                                   .sender = at.tile,
                                   .index = read.index,
                                   .tile = read.tile,
                                   .tile_address = read.tile_address,
                                   .host_offset = read.host_offset,
                                   .bytes = read.bytes});
  });
  auto trace = run.finish(tiles);
  if (trace) {
    for (const AnsweredRead& answer : answers) {
      log.observer.answered(answer);
    }
  }
  return trace;
}

}  // namespace

std::expected<ProgramTrace, DeviceError> detail::execute_program(
    const ex::TileToHostProgram& program, ProgramPlacement at, DeviceMemory& tiles,
    std::span<std::byte> host, WriteObserver* observer, InstructionCache* cache,
    HostRange unobserved, const ProgramLog* log, SliceCoverage* coverage, PairSource pairs) {
  // Both placement checks come before tile memory is fetched or written, so a refused placement
  // leaves it unchanged.
  if (at.tile >= DEVICE_TILE_COUNT) {
    return std::unexpected(DeviceError{
        .kind = DeviceError::Kind::TileOutOfRange,
        .transfer = std::nullopt,
        .tile = at.tile,
        .instruction_index = std::nullopt,
        .detail = "the device has tiles 0 to " + std::to_string(DEVICE_TILE_COUNT - 1)});
  }
  const std::uint64_t packet_bytes = std::uint64_t{program.packet_words.size()} * BYTES_PER_WORD;
  // The first test keeps the subtraction from going below zero. Two words placed 4 bytes before
  // the end need 8 bytes and are refused, while one word there just fits. An empty packet may sit
  // exactly at the end.
  if (at.packet_address > TILE_MEMORY_BYTES ||
      packet_bytes > TILE_MEMORY_BYTES - at.packet_address) {
    return std::unexpected(DeviceError{
        .kind = DeviceError::Kind::PacketWordsPastTileMemory,
        .transfer = std::nullopt,
        .tile = at.tile,
        .instruction_index = std::nullopt,
        .detail = detail::count_of(program.packet_words.size(), "packet word", "packet words") +
                  " at " + hex(at.packet_address) + " pass the end of tile memory at " +
                  hex(TILE_MEMORY_BYTES)});
  }
  TileMemory& memory = tiles.tile(at.tile);
  // The observer is told before the bytes change, so it can still see what the write replaces.
  if (observer != nullptr) {
    observer->before_write(MemoryWrite{.cause = WriteCause::PacketWords,
                                       .tile = at.tile,
                                       .address = at.packet_address,
                                       .bytes = static_cast<std::uint32_t>(packet_bytes),
                                       .host_offset = 0},
                           tiles, host);
  }
  place_words(memory, at.packet_address, program.packet_words);
  // A logged run leaves here and doesn't use the summary, which has no record of single steps.
  if (log != nullptr) {
    return execute_logged(program.instructions, program.packet_words, at, memory, tiles, host,
                          observer, cache, unobserved, *log, coverage, pairs);
  }

  ProgramRun run(at, memory, host, tiles, observer, unobserved, nullptr, coverage);
  if (pairs == PairSource::PlacedWords) {
    run.placed(at.packet_address, program.packet_words);
  }
  const std::span<const std::uint32_t> words = program.instructions;
  if (cache != nullptr) {
    // Decoding must come before asking for the summary, which describes the records of the latest
    // decode. The records stay valid through the run because nothing here decodes again.
    const auto decoded = cache->decode(words);
    // Fast path, assumes nothing: a program none of whose records faults runs as its summary,
    // derived from the records (a fault stops the steps where it arises, so such programs step).
    if (const ProgramSummary& summary = cache->summary(); summary.faultless) {
      VORELK_CHECK(run.run_summarised(summary, decoded));
      return run.finish(tiles);
    }
    // Sends that precede the faulting instruction are still delivered before the error is returned
    // with its index.
    for (std::size_t index = 0; index < decoded.size(); ++index) {
      VORELK_CHECK(run.step(decoded[index], index));
    }
  } else {
    for (std::size_t index = 0; index < words.size(); ++index) {
      VORELK_CHECK(run.step(ex::decode_instruction(words[index]), index));
    }
  }
  return run.finish(tiles);
}

}  // namespace vorelk_device
