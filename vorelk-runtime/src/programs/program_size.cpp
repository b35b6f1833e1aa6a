#include "programs/program_size.hpp"

#include <string>

#include "checked.hpp"
#include "messages.hpp"
#include "programs/program_choice.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;
using enum ProgramChoice;

namespace {

// Unwrapping and returning the size again changes only the error type; a successful size passes
// through as it is.
std::expected<ex::ProgramSize, RuntimeError> as_runtime(
    std::expected<ex::ProgramSize, ex::ExchangeError> size) {
  VORELK_TRY(const ex::ProgramSize program_size, size);
  return program_size;
}

}  // namespace

// The choice of program that assembly makes for the complete role.
std::expected<ex::ProgramSize, RuntimeError> complete_program_size(
    const HostTransfer& transfer, std::uint32_t packet_address, std::uint32_t command_address,
    std::uint32_t zero_read_address) {
  const auto tile = transfer.physical_tile;
  const auto address = transfer.tile_address;
  const auto host = transfer.host_offset;
  const auto bytes = transfer.bytes;
  // Only the complete programs are measured; every direction has one.
  const auto choice = program_choice(transfer.direction, HostProgramRole::Complete);
  if (!choice) {
    return std::unexpected(RuntimeError(std::string(ROLE_DIRECTION_MISMATCH)));
  }
  switch (*choice) {
    case CommandRead:
      return as_runtime(
          ex::measure_host_command_read_program(packet_address, command_address, host));
    case ToTileComplete:
      return as_runtime(
          ex::measure_host_to_tile_program(tile, address, host, bytes, packet_address));
    case ToHostComplete:
      return as_runtime(ex::measure_tile_to_host_program(tile, address, host, bytes, packet_address,
                                                         zero_read_address));
    case ToTileCoordinator:
    case ToTileReceiver:
    case ToHostCoordinator:
    case ToHostSource:
      break;
  }
  // The split halves are never the choice of a complete role.
  return std::unexpected(RuntimeError(std::string(ROLE_DIRECTION_MISMATCH)));
}

}  // namespace vorelk_runtime::detail
