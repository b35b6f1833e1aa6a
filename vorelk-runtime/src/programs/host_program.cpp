/*
 * Turns a host transfer and a role into a tile program by choosing one of seven exchange
 * assemblers and handing it the transfer's fields. The choice comes from detail::program_choice,
 * so a role that the direction lacks is refused before the exchange is called. Exchange errors
 * leave as RuntimeError through the two as_runtime overloads: one moves a returned program into
 * the caller's, the other serves assemblers that write into it directly. Packet size takes a
 * separate path through detail::complete_program_size and builds no program.
 */
#include "vorelk/runtime/host_program.hpp"

#include <string>

#include "checked.hpp"
#include "messages.hpp"
#include "programs/program_choice.hpp"
#include "programs/program_size.hpp"
#include "vorelk/runtime/host_transfers.hpp"

namespace vorelk_runtime {

namespace ex = vorelk_exchange;

namespace {

// An exchange result passed on as the runtime's, into `program`.
std::expected<void, RuntimeError> as_runtime(
    std::expected<ex::TileToHostProgram, ex::ExchangeError>&& assembled,
    ex::TileToHostProgram& program) {
  if (!assembled) {
    return std::unexpected(RuntimeError(assembled.error()));
  }
  // Assigned only on success, so a failed assembly that returns its program by value leaves the
  // caller's `program` as it was.
  program = std::move(*assembled);
  return {};
}

std::expected<void, RuntimeError> as_runtime(std::expected<void, ex::ExchangeError>&& assembled) {
  if (!assembled) {
    return std::unexpected(RuntimeError(assembled.error()));
  }
  return {};
}

}  // namespace

std::expected<void, RuntimeError> assemble_host_program_into(const HostTransfer& transfer,
                                                             HostProgramRole role,
                                                             std::uint32_t packet_address,
                                                             std::uint32_t command_address,
                                                             std::uint32_t zero_read_address,
                                                             ex::TileToHostProgram& program) {
  const auto tile = transfer.physical_tile;
  const auto address = transfer.tile_address;
  const auto host = transfer.host_offset;
  const auto bytes = transfer.bytes;
  const auto choice = detail::program_choice(transfer.direction, role);
  // Empty for a command read in the coordinator or source role; the check must come before
  // `*choice` is read.
  if (!choice) {
    return std::unexpected(RuntimeError(std::string(detail::ROLE_DIRECTION_MISMATCH)));
  }
  switch (*choice) {
    using enum detail::ProgramChoice;
    // Only the host offset of the transfer matters here: its tile, tile address and byte count are
    // not passed on, and the destination is `command_address`.
    case CommandRead:
      return as_runtime(
          ex::assemble_host_command_read_program(packet_address, command_address, host), program);
    case ToTileComplete:
      // This assembler fills `program` itself, so its result carries no value and selects the
      // as_runtime overload that only converts the error.
      return as_runtime(ex::assemble_host_to_tile_program_into(tile, address, host, bytes,
                                                               packet_address, program));
    case ToTileCoordinator:
      // The to-tile coordinator depends on the packet address alone, so transfers of different
      // tiles or sizes get the same program here.
      return as_runtime(ex::assemble_host_to_tile_coordinator_program(packet_address), program);
    case ToTileReceiver:
      return as_runtime(ex::assemble_host_to_tile_receiver_program_into(tile, address, host, bytes,
                                                                        packet_address, program));
    case ToHostComplete:
      return as_runtime(ex::assemble_tile_to_host_program(tile, address, host, bytes,
                                                          packet_address, zero_read_address),
                        program);
    // The braces confine `packets`: without them the jump to the next case label would cross its
    // initialization, which C++ forbids.
    case ToHostCoordinator: {
      // The coordinator needs only the number of packets the transfer plans into, counted
      // without planning it.
      VORELK_TRY(const auto packets, ex::count_tile_to_host_packets(tile, address, host, bytes));
      return as_runtime(ex::assemble_tile_to_host_coordinator_program(packet_address, packets),
                        program);
    }
    case ToHostSource:
      return as_runtime(ex::assemble_tile_to_host_source_program(tile, address, host, bytes,
                                                                 packet_address, zero_read_address),
                        program);
  }
  // The switch names every ProgramChoice and each case returns, so this is reached only by a value
  // outside the enumerators.
  return std::unexpected(RuntimeError(std::string(detail::ROLE_DIRECTION_MISMATCH)));
}

std::expected<ex::TileToHostProgram, RuntimeError> assemble_host_program(
    HostTransfer transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address) {
  // Starts empty and is returned only once assembly succeeds, so a caller gets either a whole
  // program or an error.
  ex::TileToHostProgram program;
  VORELK_CHECK(assemble_host_program_into(transfer, role, packet_address, command_address,
                                          zero_read_address, program));
  return program;
}

// Sized in closed form: the same result as assembling the complete program and counting its
// packet words, without building them.
std::expected<std::uint64_t, RuntimeError> host_packet_size(const HostTransfer& transfer) {
  // Measured at the fixed HOST_ addresses, not at addresses of the caller's choosing. The result
  // is in bytes: 10 packet words give 10 * 4 = 40.
  VORELK_TRY(const auto size,
             detail::complete_program_size(transfer, HOST_PACKET_ADDRESS, HOST_COMMAND_ADDRESS,
                                           HOST_ZERO_READ_ADDRESS));
  // A program's packet words number far fewer than 2^62.
  return size.packet_words * sizeof(std::uint32_t);
}

}  // namespace vorelk_runtime
