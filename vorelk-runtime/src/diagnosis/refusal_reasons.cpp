/*
 * Turns refusals into a SliceReason: the region slice field to blame, words that complete a
 * sentence, and the packet concerned where there is one. The words start with a verb, so callers
 * put the slice's name or "the transfer" in front. Planning refusals are asked for again from the
 * exchange library and worded rule by rule, whereas program and placing errors say less and are
 * narrowed down by testing the numbers in a fixed order. A field of None means that no rule was
 * found, and callers may test for it.
 */
#include "refusal_reasons.hpp"

#include <sstream>
#include <utility>

#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {
namespace {

namespace ex = vorelk_exchange;
using enum RegionSliceField;

std::string window() {
  return hex(ex::EXCHANGE_ADDRESS_BASE) + ".." + hex(ex::EXCHANGE_ADDRESS_END - 1);
}

// The shift by 20 divides by 2^20, so an end of 0x400000 would read as 4 MiB; a part of a MiB
// would be dropped.
std::string short_reach() {
  return hex(ex::SHORT_HOST_OFFSET_END) + " (" + std::to_string(ex::SHORT_HOST_OFFSET_END >> 20) +
         " MiB)";
}

// The words of a rule the planner applies, after the region slice's name. `tile` and
// `host_offset` are the transfer's; `address_grid` words the direction's tile-address grid.
SliceReason word(const ex::PlanRefusal& refusal, std::uint16_t tile, std::uint32_t host_offset,
                 std::string_view address_grid, std::string_view tile_header) {
  using enum ex::PlanRule;
  // These are the numbers of the place where the rule broke, which may be a later packet; the
  // `host_offset` parameter stays the start of the whole transfer.
  const std::uint32_t at = refusal.tile_address;
  const std::uint32_t host = refusal.host_offset;
  const std::uint32_t bytes = refusal.bytes;
  // The 0 serves the wording only. Results carry refusal.packet itself, so a missing packet stays
  // missing for the caller.
  const std::uint64_t packet = refusal.packet.value_or(0);
  const auto tile_above = [&](std::uint16_t highest, std::string_view header) {
    return SliceReason{Tile,
                       "is on tile " + std::to_string(tile) + ", above " + std::to_string(highest) +
                           ", the highest tile " + std::string(header) + " can name",
                       refusal.packet};
  };
  // Each case returns, so the fallback after the switch is reached only by a rule that has no case
  // here.
  switch (refusal.rule) {
    case NoBytes:
      return SliceReason{
          Size, "has no bytes; a region slice moves at least " + std::to_string(ex::BYTES_PER_WORD),
          std::nullopt};
    case BytesOffWordGrid:
      return SliceReason{Size,
                         "has " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                             ", not a multiple of " + std::to_string(ex::BYTES_PER_WORD),
                         std::nullopt};
    case TileAddressOffGrid:
      return SliceReason{TileAddress,
                         "starts at tile address " + hex(at) + ", " + std::string(address_grid),
                         std::nullopt};
    case HostOffsetOffWordGrid:
      return SliceReason{FileOffset,
                         "lies at host offset " + hex(host) + ", not a multiple of " +
                             std::to_string(ex::BYTES_PER_WORD),
                         std::nullopt};
    case TileAboveHostHeader:
      return tile_above(ex::MAX_HOST_TILE, tile_header);
    case TileAboveHostReadHeader:
      return tile_above(ex::MAX_HOST_READ_TILE, "a host-to-tile header");
    // The first packet starts where the slice does, so the tile address is at fault; when a later
    // packet leaves the window, PacketPastWindow blames the size instead.
    case FirstPacketOutsideWindow:
      return SliceReason{TileAddress,
                         "starts at tile address " + hex(at) + ", outside the window " + window() +
                             " that a host-to-tile header can name",
                         refusal.packet};
    // Packets are cut at host pages, and the tile address advances by the same bytes. With
    // 4096-byte pages, a slice at host offset 0x1010 reaches the next page after 0xff0 bytes; from
    // a tile address on the 32-byte grid, the packet there would start 16 bytes off it. The file
    // offset is blamed because the slice's own tile address is on the grid.
    case PacketOffWindowGrid:
      return SliceReason{
          FileOffset,
          "crosses a host page at host offset " + hex(host) + " without starting on the " +
              std::to_string(ex::EXCHANGE_ADDRESS_UNIT_BYTES) +
              "-byte grid in host memory (it starts at " + hex(host_offset) + "): its packet " +
              std::to_string(packet) + " would start at tile address " + hex(at) + ", off the grid",
          refusal.packet};
    case PacketPastWindow:
      return SliceReason{Size,
                         "runs past the host-read window: its packet " + std::to_string(packet) +
                             " would start at tile address " + hex(at) + ", outside " + window(),
                         refusal.packet};
    case ShortBeyondReach:
      return SliceReason{FileOffset,
                         "needs a Short packet (packet " + std::to_string(packet) + ", " +
                             std::to_string(bytes) + " bytes) at host offset " + hex(host) +
                             ", at or beyond " + short_reach() +
                             ", which a Short packet's header cannot name",
                         refusal.packet};
    // Added in 64 bits so that the text shows the real end: 0xfffffff0 plus 0x20 prints as
    // 0x100000010, where a 32-bit sum would wrap to 0x10.
    case TileEndPast32Bits:
      return SliceReason{
          TileAddress, "ends at tile address " + hex(std::uint64_t{at} + bytes) + ", past 32 bits",
          refusal.packet};
    case HostEndPast32Bits:
      return SliceReason{
          FileOffset, "ends at host offset " + hex(std::uint64_t{host} + bytes) + ", past 32 bits",
          refusal.packet};
  }
  return SliceReason{None, "cannot be planned", std::nullopt};
}

// Used when the planner, asked again with the same numbers, reports no refusal.
SliceReason unexplained() {
  return SliceReason{None, "cannot be planned", std::nullopt};
}

}  // namespace

// The prefix is written by hand because std::showbase would print zero without it. The stream is
// local, so its hex mode affects no other output.
std::string hex(std::uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// The packet in the result counts from the start of this slice; locate_host_layout_failure adds
// the number of transfers before it.
SliceReason why_to_tile_refused(std::uint16_t tile, std::uint32_t tile_address,
                                std::uint32_t host_offset, std::uint32_t bytes) {
  const auto refusal = ex::host_to_tile_refusal(tile, tile_address, host_offset, bytes);
  if (!refusal) {
    return unexplained();
  }
  return word(*refusal, tile, host_offset,
              "off the " + std::to_string(ex::EXCHANGE_ADDRESS_UNIT_BYTES) +
                  "-byte grid of the host-read window",
              "a host packet header");
}

SliceReason why_to_host_refused(std::uint16_t tile, std::uint32_t tile_address,
                                std::uint32_t host_offset, std::uint32_t bytes) {
  const auto refusal = ex::tile_to_host_refusal(tile, tile_address, host_offset, bytes);
  if (!refusal) {
    return unexplained();
  }
  // An output's tile address need only be on the word grid, unlike an input's, which must be on
  // the grid of the host-read window.
  return word(*refusal, tile, host_offset,
              "not a multiple of " + std::to_string(ex::BYTES_PER_WORD), "a tile-to-host header");
}

// In the assembler's order: the xreq words after every header pair, the data sends, the close
// header. The first two give the send error, the last HostPacket.
SliceReason why_to_host_program_refused(const ex::ExchangeError& error, std::uint16_t tile,
                                        std::uint32_t tile_address, std::uint32_t host_offset,
                                        std::uint32_t bytes, std::uint32_t packet_address) {
  // A transfer without a shape fails in planning already, so the planner's rule is the reason,
  // whatever the program error says.
  const auto shape = ex::tile_to_host_shape(tile, tile_address, host_offset, bytes);
  if (!shape) {
    return why_to_host_refused(tile, tile_address, host_offset, bytes);
  }
  const bool send_error = error.kind() != ex::ExchangeError::Kind::HostPacket;
  // The packet words are one two-word pair per packet, the close pair, then the xreq pair.
  constexpr std::uint64_t PAIR_BYTES = 2 * ex::BYTES_PER_WORD;
  // With 4 packets from 0x2000, the header pairs fill 0x2000 to 0x201f, the close pair starts at
  // 0x2020 and the xreq pair at 0x2028, which is 8 * 5 bytes on.
  const std::uint64_t xreq_address =
      std::uint64_t{packet_address} + PAIR_BYTES * (shape->packet_count + 1);
  // The size is blamed because each further packet moves the xreq words up by one pair; no single
  // packet is at fault, so none is named.
  if (send_error && xreq_address >= ex::SEND_ADDRESS_END) {
    return SliceReason{Size,
                       "takes " + std::to_string(shape->packet_count) +
                           " packets, too many for one program: its xreq words would lie at "
                           "tile address " +
                           hex(xreq_address) + ", at or past " + hex(ex::SEND_ADDRESS_END) +
                           ", beyond the reach of a send",
                       std::nullopt};
  }
  // With one packet, the last packet starts at the slice's own tile address, so that is blamed;
  // with more, the size carried it there. Packets count from 0, so the last of 3 is packet 2.
  if (send_error && shape->last_tile_address >= ex::SEND_ADDRESS_END) {
    return SliceReason{shape->packet_count == 1 ? TileAddress : Size,
                       "has its last packet at tile address " + hex(shape->last_tile_address) +
                           ", at or past " + hex(ex::SEND_ADDRESS_END) +
                           ", beyond the reach of a send",
                       shape->packet_count - 1};
  }
  // The tile has passed the to-host planning rules by now, so an output can plan and still fail
  // here.
  if (!send_error && tile > ex::MAX_HOST_READ_TILE) {
    return SliceReason{Tile,
                       "is on tile " + std::to_string(tile) + ", above " +
                           std::to_string(ex::MAX_HOST_READ_TILE) +
                           ": the zero-byte read that closes a to-host transfer carries only " +
                           "the tile bits of a host-to-tile header",
                       std::nullopt};
  }
  // explain_host_program_refusal takes the None field as no reason found and discards these words.
  return SliceReason{None, "has no program at the fixed tile addresses", std::nullopt};
}

// Does not test the reach itself; the caller has already found it exceeded. The range is
// inclusive: 0x40 bytes at 0x1000 print as 0x1000..0x103f.
SliceReason why_past_send_reach(std::uint32_t tile_address, std::uint32_t bytes) {
  const std::uint64_t end = std::uint64_t{tile_address} + bytes;
  return SliceReason{Size,
                     "reads tile bytes " + hex(tile_address) + ".." + hex(end - 1) +
                         ", past the end of a send's reach at " + hex(ex::SEND_ADDRESS_END),
                     std::nullopt};
}

SliceReason why_output_program_refused(bool past_send_reach, const ex::ExchangeError* program_error,
                                       const HostTransfer& output) {
  // Tested before the pointer, because the reach is a rule of its own and needs no program error
  // to be worded.
  if (past_send_reach) {
    return why_past_send_reach(output.tile_address, output.bytes);
  }
  if (program_error == nullptr) {
    return SliceReason{None, "has no program", std::nullopt};
  }
  // Layout diagnosis measures against the fixed packet address, while explain_host_program_refusal
  // passes the address its caller gave.
  return why_to_host_program_refused(*program_error, output.physical_tile, output.tile_address,
                                     output.host_offset, output.bytes, HOST_PACKET_ADDRESS);
}

SliceReason why_placing_refused(const RuntimeError& error,
                                const vorelk_package::RegionSlice& region,
                                std::uint64_t host_offset) {
  // A narrowing error does not say which value failed to fit, so the candidates are tested in
  // turn: host offset, tile, then size.
  if (error.kind() == RuntimeError::Kind::Narrowing) {
    if (!std::in_range<std::uint32_t>(host_offset)) {
      return {FileOffset, "lies at host offset " + hex(host_offset) + ", past 32 bits", {}};
    }
    // The highest tile that fits is 65535; 65536 is refused here, before any header limit is
    // considered.
    if (!std::in_range<std::uint16_t>(region.tile)) {
      return {
          Tile, "is on tile " + std::to_string(region.tile) + ", which does not fit 16 bits", {}};
    }
    // Reached by elimination: the offset and the tile both fit, which leaves the size.
    return {Size, "has " + std::to_string(region.size) + " bytes, which do not fit 32 bits", {}};
  }
  return {FileOffset,
          "lies past the end of its direction's file or host memory: " + error.message(),
          {}};
}

// Gives a whole sentence rather than a SliceReason, since the command read belongs to no region
// slice.
std::string why_command_read_refused(std::uint32_t host_offset) {
  if (host_offset >= ex::SHORT_HOST_OFFSET_END) {
    return "the command page lies at host offset " + hex(host_offset) + ", at or beyond " +
           short_reach() + ", where the Short packet that reads the command word cannot name it";
  }
  // Also covers an offset within reach but off the word grid, which explain_host_program_refusal
  // sends here too.
  return "the command read of host offset " + hex(host_offset) + " has no program";
}

}  // namespace vorelk_runtime::detail
