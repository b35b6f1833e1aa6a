#pragma once

// Write bounds: results of the same types and sizes as a measured operation's, made by only
// allocating them exactly and writing every element. No operation that must produce those
// results can be much faster, so an operation's time divided by its write bound tells how far
// it is from the cost of its output alone.

#include "result_measures.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/records.hpp"

namespace vorelk_workloads {

// A layout with the vectors of `shape`, each reserved exactly and filled with values.
[[nodiscard]] vorelk_runtime::HostLayout write_layout(const LayoutShape& shape);

// A program of exactly `shape`'s instruction and packet words.
[[nodiscard]] vorelk_exchange::TileToHostProgram write_program(const ProgramShape& shape);

}  // namespace vorelk_workloads
