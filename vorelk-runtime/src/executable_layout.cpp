#include "executable_layout.hpp"

#include <span>

#include "checked.hpp"
#include "program_size.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime::detail {
namespace {

std::expected<void, RuntimeError> check_all(std::span<const HostTransfer> transfers) {
  for (const HostTransfer& transfer : transfers) {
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
