/*
 * Builds the 4-byte command read from a host offset to HOST_COMMAND_ADDRESS on tile 0.
 */
#include "vorelk/runtime/host_transfers.hpp"

namespace vorelk_runtime {

std::expected<HostTransfer, RuntimeError> command_read_transfer(std::uint32_t host_offset) {
  return HostTransfer{HostDirection::CommandRead, 0, HOST_COMMAND_ADDRESS, host_offset, 4};
}

}  // namespace vorelk_runtime
