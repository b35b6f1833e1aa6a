#pragma once

// The heap use of the benchmark binary: its replacements of the global operator new and delete
// (every form) count the bytes asked for that are live now and at most since the last reset.
// The counts are exact while a single thread allocates, as in this binary; they cost two plain
// loads and stores per call, no atomic read-modify-write.

#include <cstddef>

namespace vorelk_benchmarks::heap {

// Bytes allocated through operator new and not yet deleted.
[[nodiscard]] std::size_t current_bytes();

// The highest current_bytes() since the last reset_peak() (since the start before the first).
[[nodiscard]] std::size_t peak_bytes();

// Starts a new peak from the current bytes.
void reset_peak();

}  // namespace vorelk_benchmarks::heap
