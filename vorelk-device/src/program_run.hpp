#pragma once

// The executor of one program as a whole run uses it: instruction words decoded through a cache of
// the words decoded before.

#include <cstddef>
#include <expected>
#include <span>

#include "host_port.hpp"
#include "instruction_cache.hpp"
#include "vorelk/device/program_executor.hpp"
#include "vorelk/device/run_observer.hpp"

namespace vorelk_device::detail {

// Where a run's log goes, and what the program it is told of runs for.
struct ProgramLog {
  RunObserver& observer;
  TransferRef transfer;
  vorelk_runtime::HostProgramRole role;
};

// Where the port takes a header pair that a send reads from the program's own packet words.
enum class PairSource : std::uint8_t {
  TileMemory,   // the plain form: read back from the tile
  PlacedWords,  // the fast form: the words placed (no tile byte is written while a program sends)
};

// Runs `program` as vorelk_device::execute_program does; its instruction words are decoded
// through `cache` when one is given (and a program none of whose records faults runs as the
// cache's summary of them, without a log), else each by decode_instruction, and the observer is not
// told of packet data that lies wholly inside `unobserved`. `log`, when given, is told of every
// instruction as it runs and of every read answered at the end; `coverage`, when given, of every
// piece of packet data. `pairs` says where header pairs sent from the packet words are taken.
[[nodiscard]] std::expected<ProgramTrace, DeviceError> execute_program(
    const vorelk_exchange::TileToHostProgram& program, ProgramPlacement at, DeviceMemory& tiles,
    std::span<std::byte> host, WriteObserver* observer, InstructionCache* cache,
    HostRange unobserved, const ProgramLog* log = nullptr, SliceCoverage* coverage = nullptr,
    PairSource pairs = PairSource::PlacedWords);

}  // namespace vorelk_device::detail
