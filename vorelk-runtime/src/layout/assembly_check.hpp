#pragma once

// The last step of building a host layout: proving that every transfer of the layout can be
// performed, so that no layout is returned whose programs could never be assembled or could
// never run.

#include <cstdint>
#include <expected>
#include <optional>

#include "layout/layout_refusal.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// Whether every tile byte that `transfer` reads or writes lies below SEND_ADDRESS_END. A send
// names the word it starts at in 18 bits, and the assemblers check only that each send starts
// within that reach, so a program whose last data send starts just below the end and runs past
// it still assembles; its words past the end name no tile memory, and no layout may hold it.
[[nodiscard]] constexpr bool within_send_reach(const HostTransfer& transfer) {
  return std::uint64_t{transfer.tile_address} + transfer.bytes <= vorelk_exchange::SEND_ADDRESS_END;
}

// The refusal of a transfer that passes the reach: the error the exchange gives for an address
// it cannot encode.
[[nodiscard]] std::expected<void, RuntimeError> check_within_send_reach(
    const HostTransfer& transfer);

// For a layout that lay_out_host_memory made: what plain_check_transfers_assemble(layout)
// gives, in constant time per transfer, without assembling anything.
[[nodiscard]] std::expected<void, RuntimeError> check_transfers_assemble(const HostLayout& layout);

// check_transfers_assemble, with its refusal as the rule it breaks: the command read's
// (CommandRead), or the first output's in layout order whose program does not assemble
// (OutputProgram) or that runs past a send's reach (PastSendReach), `transfers` indexing it.
// Nothing when every transfer can be performed.
[[nodiscard]] std::optional<LayoutRefusal> refused_transfer(const HostLayout& layout);

}  // namespace vorelk_runtime::detail
