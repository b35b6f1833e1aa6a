#pragma once

// The heap use of the benchmark binary: its replacements of the global operator new and delete
// (every form) count the bytes asked for that are live now and at most since the last reset.
// The counts are exact while a single thread allocates, as in this binary; they cost two plain
// loads and stores per call, no atomic read-modify-write. A benchmark whose work runs on several
// threads counts with read-modify-writes, exact but contended, or not at all while it is timed.

#include <cstddef>
#include <cstdint>

namespace vorelk_benchmarks::heap {

// How allocations are counted from now on; a block is released as it was counted.
enum class Counting : std::uint8_t {
  OneThread,    // plain loads and stores: exact while one thread allocates (the default)
  EveryThread,  // atomic read-modify-writes: exact with any number of threads
  Off,          // not counted, nor is their release
};
void set_counting(Counting mode);

// Bytes allocated through operator new and not yet deleted.
[[nodiscard]] std::size_t current_bytes();

// The highest current_bytes() since the last reset_peak() (since the start before the first).
[[nodiscard]] std::size_t peak_bytes();

// Starts a new peak from the current bytes.
void reset_peak();

}  // namespace vorelk_benchmarks::heap
