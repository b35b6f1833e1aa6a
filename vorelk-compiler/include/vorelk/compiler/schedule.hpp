#pragma once

// The compiler's schedule as an executable graph carries it: tensor layouts over tiles, the
// phases of exchange and compute, and the tile memory allocations.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vorelk_compiler {

struct TensorId {
  std::uint64_t index = 0;

  friend bool operator==(const TensorId&, const TensorId&) = default;
};

struct OpId {
  std::uint64_t index = 0;

  friend bool operator==(const OpId&, const OpId&) = default;
};

// How a tensor is spread over its tiles.
enum class Sharding : std::uint8_t { Replicated = 0, Rows = 1, Columns = 2, Heads = 3 };

struct Layout {
  TensorId tensor;
  std::vector<std::uint16_t> tiles;
  Sharding sharding = Sharding::Replicated;
  std::uint32_t alignment = 0;

  friend bool operator==(const Layout&, const Layout&) = default;
};

// One tile-to-tile move of (part of) a tensor within an exchange phase.
struct Transfer {
  std::uint16_t source_tile = 0;
  std::uint16_t destination_tile = 0;
  TensorId tensor;
  std::uint32_t bytes = 0;

  friend bool operator==(const Transfer&, const Transfer&) = default;
};

// Selects the compiled kernel variant of an operation.
struct SpecializationKey {
  std::string operation;
  std::vector<std::uint64_t> shape;
  std::uint8_t worker_count = 0;
  std::string role;
  std::uint32_t alignment = 0;

  friend bool operator==(const SpecializationKey&, const SpecializationKey&) = default;
};

struct KernelCommand {
  std::uint16_t tile = 0;
  TensorId output;
  std::vector<TensorId> inputs;
  SpecializationKey specialization;

  friend bool operator==(const KernelCommand&, const KernelCommand&) = default;
};

// A phase in which tiles exchange data.
struct Exchange {
  std::vector<Transfer> transfers;

  friend bool operator==(const Exchange&, const Exchange&) = default;
};

// A phase in which tiles run the kernels of one operation.
struct Compute {
  OpId op;
  std::vector<KernelCommand> commands;

  friend bool operator==(const Compute&, const Compute&) = default;
};

using Phase = std::variant<Exchange, Compute>;

// The tensor's own home in tile memory.
struct Home {
  friend bool operator==(const Home&, const Home&) = default;
};

// A staging copy that lives for the exchange phase of the given index.
struct ExchangeStaging {
  std::uint64_t phase = 0;

  friend bool operator==(const ExchangeStaging&, const ExchangeStaging&) = default;
};

using AllocationKind = std::variant<Home, ExchangeStaging>;

struct Allocation {
  TensorId tensor;
  std::uint16_t tile = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint64_t live_from = 0;   // phase index
  std::uint64_t live_until = 0;  // phase index
  AllocationKind kind;

  friend bool operator==(const Allocation&, const Allocation&) = default;
};

struct Schedule {
  std::vector<Layout> layouts;
  std::vector<Phase> phases;
  std::vector<Allocation> allocations;
  std::uint16_t tile_count = 0;
  std::map<std::uint16_t, std::uint32_t> peak_sram;  // tile -> peak bytes of tile memory

  friend bool operator==(const Schedule&, const Schedule&) = default;
};

}  // namespace vorelk_compiler
