#pragma once

// The packet words each transfer's programs place: on which tile and how many bytes, for the
// programs of a layout at given addresses in a given mode.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vorelk/runtime/layout_hazards.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {

// One program of a transfer, in the order it runs: its packet words are placed at the packet
// address of `tile` before it runs.
struct ProgramWrite {
  std::uint16_t tile = 0;
  std::uint32_t packet_bytes = 0;
};

// The programs of one transfer: its complete program, or its coordinator and then its source.
struct TransferPrograms {
  std::array<ProgramWrite, 2> programs{};
  std::uint8_t count = 0;
};

class ProgramWrites {
 public:
  ProgramWrites(std::vector<TransferPrograms> inputs, std::vector<TransferPrograms> outputs)
      : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

  [[nodiscard]] std::span<const ProgramWrite> input(std::size_t index) const {
    return of(inputs_[index]);
  }
  [[nodiscard]] std::span<const ProgramWrite> output(std::size_t index) const {
    return of(outputs_[index]);
  }

 private:
  static std::span<const ProgramWrite> of(const TransferPrograms& transfer) {
    return std::span<const ProgramWrite>(transfer.programs.data(), transfer.count);
  }
  std::vector<TransferPrograms> inputs_;
  std::vector<TransferPrograms> outputs_;
};

// The programs of every transfer of `layout`, or the error of the first that does not assemble
// at `addresses`.
[[nodiscard]] std::expected<ProgramWrites, RuntimeError> program_writes(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode);

}  // namespace vorelk_runtime::detail
