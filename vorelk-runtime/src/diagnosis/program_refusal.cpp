/*
 * Finds the words for why one transfer, in one role and at given tile addresses, has no host
 * program. The assembler itself runs first and decides whether there is anything to explain; its
 * error is then traced by testing the rules again, one at a time, until one fails. Each direction
 * has its own sequence, and the order matters, because the first broken rule is the one reported.
 * Rules about the shape of a transfer are worded by the shared reason functions, while the limits
 * on tile addresses passed in by the caller are worded here. An empty result means either that the
 * program assembles or that no rule tested here accounts for the error.
 */
#include <string>

#include "diagnosis/refusal_reasons.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_program.hpp"
#include "vorelk/runtime/layout_diagnosis.hpp"

namespace vorelk_runtime {
namespace {

namespace ex = vorelk_exchange;
using detail::hex;

// Packet words are sent in pairs of two words, so they start on the 8-byte pair grid.
constexpr std::uint32_t PAIR_BYTES = 2 * ex::BYTES_PER_WORD;

// The end constant is exclusive, so one is taken off to print the last address inside.
std::string window() {
  return hex(ex::EXCHANGE_ADDRESS_BASE) + ".." + hex(ex::EXCHANGE_ADDRESS_END - 1);
}

// The packet words' own rule: on the pair grid.
std::optional<std::string> packet_address_reason(std::uint32_t packet_address) {
  // With 8-byte pairs, 0x1004 leaves a remainder of 4 and is refused, although it is on the word
  // grid.
  if (packet_address % PAIR_BYTES != 0) {
    return "the packet address " + hex(packet_address) + " is not a multiple of " +
           std::to_string(PAIR_BYTES) + ", the grid of the pairs that sends read";
  }
  // Covers the first pair only; to_host_reason tests the later pairs, whose number depends on the
  // packet count.
  if (packet_address >= ex::SEND_ADDRESS_END) {
    return "the packet address " + hex(packet_address) + " lies at or past " +
           hex(ex::SEND_ADDRESS_END) + ", beyond the reach of a send";
  }
  return std::nullopt;
}

// A tile address that a host-read header names: inside the window, on its 32-byte grid.
std::optional<std::string> read_address_reason(std::string_view what, std::uint32_t address) {
  // Tested before the grid, so an address that breaks both rules is reported as outside the
  // window.
  if (!ex::starts_in_window(address)) {
    return std::string(what) + " " + hex(address) + " lies outside the window " + window() +
           " that a host-to-tile header can name";
  }
  if (!ex::on_window_grid(address)) {
    return std::string(what) + " " + hex(address) + " is off the " +
           std::to_string(ex::EXCHANGE_ADDRESS_UNIT_BYTES) + "-byte grid of the host-read window";
  }
  return std::nullopt;
}

// A coordinator skips the planning rules, so for that role only the packet address can give a
// reason.
std::optional<std::string> to_tile_reason(const HostTransfer& transfer, HostProgramRole role,
                                          std::uint32_t packet_address) {
  if (role != HostProgramRole::Coordinator) {
    const auto plan = ex::plan_host_to_tile(transfer.physical_tile, transfer.tile_address,
                                            transfer.host_offset, transfer.bytes);
    if (!plan) {
      return "the transfer " + detail::why_to_tile_refused(transfer.physical_tile,
                                                           transfer.tile_address,
                                                           transfer.host_offset, transfer.bytes)
                                   .words;
    }
    // Planning allows several packets, so this is a limit of the program, not of the plan. A
    // transfer that crosses a host page has at least two packets, since none may cross a page.
    if (plan->size() != 1) {
      return "the transfer plans into " + std::to_string(plan->size()) +
             " packets, and a to-tile program moves one";
    }
  }
  return packet_address_reason(packet_address);
}

std::optional<std::string> to_host_reason(const ex::ExchangeError& error,
                                          const HostTransfer& transfer, HostProgramRole role,
                                          std::uint32_t packet_address,
                                          std::uint32_t zero_read_address) {
  const auto tile = transfer.physical_tile;
  const auto shape =
      ex::tile_to_host_shape(tile, transfer.tile_address, transfer.host_offset, transfer.bytes);
  // The shape comes first because the pair arithmetic below needs its packet count.
  if (!shape) {
    return "the transfer " + detail::why_to_host_refused(tile, transfer.tile_address,
                                                         transfer.host_offset, transfer.bytes)
                                 .words;
  }
  if (auto reason = packet_address_reason(packet_address)) {
    return reason;
  }
  // A tile above MAX_HOST_READ_TILE is left out here so that why_to_host_program_refused, further
  // down, can blame the tile rather than the address.
  if (role != HostProgramRole::Coordinator && error.kind() == ex::ExchangeError::Kind::HostPacket &&
      tile <= ex::MAX_HOST_READ_TILE) {
    if (auto reason = read_address_reason("the zero-read address", zero_read_address)) {
      return reason;
    }
  }
  // The highest pair a part sends: the xreq words, after a header pair per packet and the close
  // pair; a source part alone sends up to the close pair.
  const bool source = role == HostProgramRole::Source;
  // For 3 packets from packet address 0x1000, the header pairs start at 0x1000, 0x1008 and 0x1010,
  // the close pair at 0x1018 and the xreq words at 0x1020. A source is therefore measured to
  // 0x1018, the other roles to 0x1020.
  const std::uint64_t highest_pair =
      std::uint64_t{packet_address} + PAIR_BYTES * (shape->packet_count + (source ? 0 : 1));
  if (error.kind() != ex::ExchangeError::Kind::HostPacket && highest_pair >= ex::SEND_ADDRESS_END) {
    return std::string(source ? "the transfer's close pair" : "the transfer's xreq words") +
           ", after the packet words of its " + std::to_string(shape->packet_count) +
           (shape->packet_count == 1 ? " packet" : " packets") + " from the packet address " +
           hex(packet_address) + ", would lie at tile address " + hex(highest_pair) +
           ", at or past " + hex(ex::SEND_ADDRESS_END) + ", beyond the reach of a send";
  }
  const detail::SliceReason reason = detail::why_to_host_program_refused(
      error, tile, transfer.tile_address, transfer.host_offset, transfer.bytes, packet_address);
  // A field of None marks the fallback text, which names no broken rule, so it is dropped rather
  // than shown as a reason.
  if (reason.field == RegionSliceField::None) {
    return std::nullopt;
  }
  return "the transfer " + reason.words;
}

}  // namespace

// The transfer's rules first, as the assembler tests them, then the tile addresses'.
std::optional<std::string> explain_host_program_refusal(const HostTransfer& transfer,
                                                        HostProgramRole role,
                                                        std::uint32_t packet_address,
                                                        std::uint32_t command_address,
                                                        std::uint32_t zero_read_address) {
  const auto program =
      assemble_host_program(transfer, role, packet_address, command_address, zero_read_address);
  if (program) {
    return std::nullopt;
  }
  const ex::ExchangeError* error = program.error().exchange_error();
  // Only exchange errors correspond to the rules tested below; another kind of failure gets no
  // explanation.
  if (error == nullptr) {
    return std::nullopt;
  }
  switch (transfer.direction) {
    case HostDirection::CommandRead:
      if (transfer.host_offset >= ex::SHORT_HOST_OFFSET_END ||
          transfer.host_offset % ex::BYTES_PER_WORD != 0) {
        return detail::why_command_read_refused(transfer.host_offset);
      }
      if (auto reason = packet_address_reason(packet_address)) {
        return reason;
      }
      // Comes last, so an empty result here means that the host offset and both tile addresses
      // passed.
      return read_address_reason("the command address", command_address);
    case HostDirection::ToTile:
      return to_tile_reason(transfer, role, packet_address);
    case HostDirection::ToHost:
      return to_host_reason(*error, transfer, role, packet_address, zero_read_address);
  }
  return std::nullopt;
}

}  // namespace vorelk_runtime
