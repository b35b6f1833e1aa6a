#include "layout/assembly_check.hpp"

#include <algorithm>
#include <cassert>

#include "checked.hpp"
#include "programs/program_size.hpp"
#include "vorelk/runtime/host_program.hpp"

namespace vorelk_runtime::detail {
namespace {

// The complete program of `transfer` at the layout's fixed tile addresses, then its reach.
std::expected<void, RuntimeError> check_performable(const HostTransfer& transfer) {
  VORELK_CHECK(complete_program_size(transfer, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS,
                                     HOST_ZERO_READ_ADDRESS));
  return check_within_send_reach(transfer);
}

}  // namespace

std::expected<void, RuntimeError> check_within_send_reach(const HostTransfer& transfer) {
  if (!within_send_reach(transfer)) [[unlikely]] {
    return std::unexpected(RuntimeError(vorelk_exchange::ExchangeError::host_packet()));
  }
  return {};
}

// The inputs of such a layout are the command read, then the packets that the planner cut, and
// a planned packet plans again into itself, so its program assembles at the fixed tile
// addresses, which are aligned and within a send's reach; and it starts in the host-read window
// and holds at most one Long packet, so it ends far below the reach. Only the command read and
// the outputs can fail.
std::expected<void, RuntimeError> check_transfers_assemble(const HostLayout& layout) {
  assert(std::all_of(layout.inputs.begin(), layout.inputs.end(), [&](const HostTransfer& t) {
    return (&t == &layout.inputs.front()) == (t.direction == HostDirection::CommandRead) &&
           (t.direction != HostDirection::ToTile || check_performable(t).has_value());
  }));
  if (auto refusal = refused_transfer(layout)) [[unlikely]] {
    return std::unexpected(std::move(refusal->error));
  }
  return {};
}

// The transfers are measured, not assembled: measuring gives what assembling gives, in constant
// time.
std::optional<LayoutRefusal> refused_transfer(const HostLayout& layout) {
  if (!layout.inputs.empty()) {
    if (auto performable = check_performable(layout.inputs.front()); !performable) {
      return LayoutRefusal{std::move(performable).error(), LayoutRule::CommandRead,
                           LayoutDirection::Inputs};
    }
  }
  // The outputs' programs are measured by the exchange encoding itself, which is the choice that
  // complete_program_size makes for them; only a failure becomes a runtime error.
  for (std::size_t index = 0; index < layout.outputs.size(); ++index) {
    const HostTransfer& output = layout.outputs[index];
    assert(output.direction == HostDirection::ToHost);
    if (const auto size = vorelk_exchange::measure_tile_to_host_program(
            output.physical_tile, output.tile_address, output.host_offset, output.bytes,
            HOST_PACKET_ADDRESS, HOST_ZERO_READ_ADDRESS);
        !size) [[unlikely]] {
      return LayoutRefusal{RuntimeError(size.error()),
                           LayoutRule::OutputProgram,
                           LayoutDirection::Outputs,
                           std::nullopt,
                           std::nullopt,
                           index};
    }
    if (auto reach = check_within_send_reach(output); !reach) [[unlikely]] {
      return LayoutRefusal{std::move(reach).error(),
                           LayoutRule::PastSendReach,
                           LayoutDirection::Outputs,
                           std::nullopt,
                           std::nullopt,
                           index};
    }
  }
  return std::nullopt;
}

}  // namespace vorelk_runtime::detail
