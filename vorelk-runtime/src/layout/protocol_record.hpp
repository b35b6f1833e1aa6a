#pragma once

// The parts of a host layout that do not depend on how its bindings were laid out: the data
// pages and the command page behind them, the call's phase count, and the protocol record that
// holds the pages, their attach order and the call.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "vorelk/package.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// Pages 0 to command_page - 1 hold data; the command page follows them.
struct DataPages {
  std::uint32_t command_page;
  std::uint32_t command_host_offset;  // command_page * HOST_PAGE_BYTES
};

// The data pages of directions whose bindings end at host offsets `input_end` and `output_end`:
// as many as the larger direction needs, at least one. Fails with "command page offset
// overflow" when the command page would start beyond 32 bits.
[[nodiscard]] std::expected<DataPages, RuntimeError> data_pages(std::uint32_t input_end,
                                                                std::uint32_t output_end);

// The call's phase count: the number of input transfers (the command read included), plus one,
// plus the number of output transfers. The host layout self-check compares `phases` with the
// same count. Fails with "host phase count overflow" beyond 64 bits, and with the narrowing
// error beyond 32 bits.
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> host_phase_count(std::size_t inputs,
                                                                          std::size_t outputs);

// The protocol record: the data pages and the command page, the command page attached first,
// and the single call "graph" with the host slices of each direction.
[[nodiscard]] vorelk_package::HostExchange host_exchange(
    const DataPages& pages, std::uint32_t phases, std::vector<vorelk_package::HostSlice> inputs,
    std::vector<vorelk_package::HostSlice> outputs);

}  // namespace vorelk_runtime::detail
