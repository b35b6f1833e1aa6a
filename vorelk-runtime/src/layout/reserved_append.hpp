#pragma once

// Appending to a sequence that was reserved for the exact count of its records.

#include <cassert>
#include <utility>
#include <vector>

namespace vorelk_runtime::detail {

// Appends `record` to `sequence`, which was reserved for the exact count of its records, and
// so has room (docs/performance.md measures what saying so is worth).
template <class Record>
[[gnu::always_inline]] inline void append_reserved(std::vector<Record>& sequence,
                                                   const Record& record) {
  assert(sequence.size() < sequence.capacity());
  if (sequence.size() == sequence.capacity()) {
    std::unreachable();
  }
  sequence.push_back(record);
}

}  // namespace vorelk_runtime::detail
