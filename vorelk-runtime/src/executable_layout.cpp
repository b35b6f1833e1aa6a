#include "executable_layout.hpp"

#include <cassert>
#include <span>

#include "checked.hpp"
#include "program_size.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime::detail {
namespace {

std::expected<void, RuntimeError> check_all(std::span<const HostTransfer> transfers) {
  for (const HostTransfer& transfer : transfers) {
    // A to-tile transfer of a layout is a packet that the planner cut, and such a packet plans
    // again into itself, so its program assembles at the fixed tile addresses, which are aligned
    // and within a send's reach. Only command reads and outputs can fail here.
    if (transfer.direction == HostDirection::ToTile) {
      assert(complete_program_size(transfer, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS,
                                   HOST_ZERO_READ_ADDRESS)
                 .has_value());
      continue;
    }
    VORELK_CHECK(complete_program_size(transfer, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS,
                                       HOST_ZERO_READ_ADDRESS));
  }
  return {};
}

}  // namespace

std::expected<void, RuntimeError> check_transfers_assemble(const HostLayout& layout) {
  VORELK_CHECK(check_all(layout.inputs));
  return check_all(layout.outputs);
}

}  // namespace vorelk_runtime::detail
