#include "refusal_reasons.hpp"

#include <limits>
#include <sstream>

#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {
namespace {

namespace ex = vorelk_exchange;
using enum RegionSliceField;

constexpr std::uint64_t U32_END = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;

std::string window() {
  return hex(ex::EXCHANGE_ADDRESS_BASE) + ".." + hex(ex::EXCHANGE_ADDRESS_END - 1);
}

std::string short_reach() {
  return hex(ex::SHORT_HOST_OFFSET_END) + " (" + std::to_string(ex::SHORT_HOST_OFFSET_END >> 20) +
         " MiB)";
}

// The tests that both planners make before they cut: a byte count and offsets on the word grid
// (the to-tile planner wants its tile address on the window's 32-byte grid).
std::optional<SliceReason> argument_reason(std::uint32_t tile_address, std::uint32_t host_offset,
                                           std::uint32_t bytes, std::uint32_t address_unit,
                                           std::string_view address_grid) {
  if (bytes == 0) {
    return SliceReason{
        Size, "has no bytes; a region slice moves at least " + std::to_string(ex::BYTES_PER_WORD),
        std::nullopt};
  }
  if (bytes % ex::BYTES_PER_WORD != 0) {
    return SliceReason{Size,
                       "has " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                           ", not a multiple of " + std::to_string(ex::BYTES_PER_WORD),
                       std::nullopt};
  }
  if (tile_address % address_unit != 0) {
    return SliceReason{
        TileAddress,
        "starts at tile address " + hex(tile_address) + ", " + std::string(address_grid),
        std::nullopt};
  }
  if (host_offset % ex::BYTES_PER_WORD != 0) {
    return SliceReason{FileOffset,
                       "lies at host offset " + hex(host_offset) + ", not a multiple of " +
                           std::to_string(ex::BYTES_PER_WORD),
                       std::nullopt};
  }
  return std::nullopt;
}

// A packet's own tests, after its header: neither side may pass 32 bits.
std::optional<SliceReason> advance_reason(std::uint64_t packet, std::uint32_t tile_address,
                                          std::uint32_t host_offset, std::uint32_t bytes) {
  if (std::uint64_t{tile_address} + bytes >= U32_END) {
    return SliceReason{
        TileAddress,
        "ends at tile address " + hex(std::uint64_t{tile_address} + bytes) + ", past 32 bits",
        packet};
  }
  if (std::uint64_t{host_offset} + bytes >= U32_END) {
    return SliceReason{
        FileOffset,
        "ends at host offset " + hex(std::uint64_t{host_offset} + bytes) + ", past 32 bits",
        packet};
  }
  return std::nullopt;
}

std::optional<SliceReason> short_reach_reason(std::uint64_t packet, std::uint32_t host_offset,
                                              std::uint32_t bytes) {
  if (bytes < ex::LONG_PACKET_MIN_BYTES && host_offset >= ex::SHORT_HOST_OFFSET_END) {
    return SliceReason{FileOffset,
                       "needs a Short packet (packet " + std::to_string(packet) + ", " +
                           std::to_string(bytes) + " bytes) at host offset " + hex(host_offset) +
                           ", at or beyond " + short_reach() +
                           ", which a Short packet's header cannot name",
                       packet};
  }
  return std::nullopt;
}

std::optional<SliceReason> tile_reason(std::uint16_t tile, std::uint16_t highest,
                                       std::string_view header) {
  if (tile > highest) {
    return SliceReason{Tile,
                       "is on tile " + std::to_string(tile) + ", above " + std::to_string(highest) +
                           ", the highest tile " + std::string(header) + " can name",
                       0};
  }
  return std::nullopt;
}

// Walks the packets of a transfer as the planner cuts it, handing each (index, tile address,
// host offset, bytes) to `check`, and gives the first reason `check` finds.
template <class Check>
std::optional<SliceReason> first_packet_reason(std::uint32_t tile_address,
                                               std::uint32_t host_offset, std::uint32_t bytes,
                                               std::uint32_t long_max_bytes, Check check) {
  std::uint64_t tile = tile_address;
  std::uint64_t host = host_offset;
  std::uint32_t remaining = bytes;
  for (std::uint64_t packet = 0; remaining != 0; ++packet) {
    const std::uint32_t count =
        ex::next_packet_bytes(static_cast<std::uint32_t>(host), remaining, long_max_bytes);
    if (auto reason = check(packet, static_cast<std::uint32_t>(tile),
                            static_cast<std::uint32_t>(host), count)) {
      return reason;
    }
    tile += count;
    host += count;
    remaining -= count;
  }
  return std::nullopt;
}

SliceReason unexplained() {
  return SliceReason{None, "cannot be planned", std::nullopt};
}

}  // namespace

std::string hex(std::uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

SliceReason why_to_tile_refused(std::uint16_t tile, std::uint32_t tile_address,
                                std::uint32_t host_offset, std::uint32_t bytes) {
  if (auto reason =
          argument_reason(tile_address, host_offset, bytes, ex::EXCHANGE_ADDRESS_UNIT_BYTES,
                          "off the " + std::to_string(ex::EXCHANGE_ADDRESS_UNIT_BYTES) +
                              "-byte grid of the host-read window")) {
    return *reason;
  }
  const auto check = [&](std::uint64_t packet, std::uint32_t at, std::uint32_t host,
                         std::uint32_t count) -> std::optional<SliceReason> {
    if (auto reason = tile_reason(tile, ex::MAX_HOST_TILE, "a host packet header")) {
      return reason;
    }
    if (auto reason = tile_reason(tile, ex::MAX_HOST_READ_TILE, "a host-to-tile header")) {
      return reason;
    }
    if (packet == 0 && !ex::starts_in_window(at)) {
      return SliceReason{TileAddress,
                         "starts at tile address " + hex(at) + ", outside the window " + window() +
                             " that a host-to-tile header can name",
                         packet};
    }
    if (!ex::on_window_grid(at)) {
      return SliceReason{
          FileOffset,
          "crosses a host page at host offset " + hex(host) + " without starting on the " +
              std::to_string(ex::EXCHANGE_ADDRESS_UNIT_BYTES) +
              "-byte grid in host memory (it starts at " + hex(host_offset) + "): its packet " +
              std::to_string(packet) + " would start at tile address " + hex(at) + ", off the grid",
          packet};
    }
    // A later packet starts above the first, which is in the window.
    if (!ex::starts_in_window(at)) {
      return SliceReason{Size,
                         "runs past the host-read window: its packet " + std::to_string(packet) +
                             " would start at tile address " + hex(at) + ", outside " + window(),
                         packet};
    }
    if (auto reason = short_reach_reason(packet, host, count)) {
      return reason;
    }
    return advance_reason(packet, at, host, count);
  };
  return first_packet_reason(tile_address, host_offset, bytes, ex::HOST_TO_TILE_LONG_MAX_BYTES,
                             check)
      .value_or(unexplained());
}

SliceReason why_to_host_refused(std::uint16_t tile, std::uint32_t tile_address,
                                std::uint32_t host_offset, std::uint32_t bytes) {
  if (auto reason = argument_reason(tile_address, host_offset, bytes, ex::BYTES_PER_WORD,
                                    "not a multiple of " + std::to_string(ex::BYTES_PER_WORD))) {
    return *reason;
  }
  const auto check = [&](std::uint64_t packet, std::uint32_t at, std::uint32_t host,
                         std::uint32_t count) -> std::optional<SliceReason> {
    if (auto reason = tile_reason(tile, ex::MAX_HOST_TILE, "a tile-to-host header")) {
      return reason;
    }
    if (auto reason = short_reach_reason(packet, host, count)) {
      return reason;
    }
    return advance_reason(packet, at, host, count);
  };
  return first_packet_reason(tile_address, host_offset, bytes, ex::TILE_TO_HOST_LONG_MAX_BYTES,
                             check)
      .value_or(unexplained());
}

// In the assembler's order: the xreq words after every header pair, the data sends, the close
// header. The first two give the send error, the last HostPacket.
SliceReason why_to_host_program_refused(const ex::ExchangeError& error, std::uint16_t tile,
                                        std::uint32_t tile_address, std::uint32_t host_offset,
                                        std::uint32_t bytes, std::uint32_t packet_address) {
  const auto shape = ex::tile_to_host_shape(tile, tile_address, host_offset, bytes);
  if (!shape) {
    return why_to_host_refused(tile, tile_address, host_offset, bytes);
  }
  const bool send_error = error.kind() != ex::ExchangeError::Kind::HostPacket;
  // The packet words are one two-word pair per packet, the close pair, then the xreq pair.
  constexpr std::uint64_t PAIR_BYTES = 2 * ex::BYTES_PER_WORD;
  const std::uint64_t xreq_address =
      std::uint64_t{packet_address} + PAIR_BYTES * (shape->packet_count + 1);
  if (send_error && xreq_address >= ex::SEND_ADDRESS_END) {
    return SliceReason{Size,
                       "takes " + std::to_string(shape->packet_count) +
                           " packets, too many for one program: its xreq words would lie at "
                           "tile address " +
                           hex(xreq_address) + ", at or past " + hex(ex::SEND_ADDRESS_END) +
                           ", beyond the reach of a send",
                       std::nullopt};
  }
  if (send_error && shape->last_tile_address >= ex::SEND_ADDRESS_END) {
    return SliceReason{shape->packet_count == 1 ? TileAddress : Size,
                       "has its last packet at tile address " + hex(shape->last_tile_address) +
                           ", at or past " + hex(ex::SEND_ADDRESS_END) +
                           ", beyond the reach of a send",
                       shape->packet_count - 1};
  }
  if (!send_error && tile > ex::MAX_HOST_READ_TILE) {
    return SliceReason{Tile,
                       "is on tile " + std::to_string(tile) + ", above " +
                           std::to_string(ex::MAX_HOST_READ_TILE) +
                           ": the zero-byte read that closes a to-host transfer carries only " +
                           "the tile bits of a host-to-tile header",
                       std::nullopt};
  }
  return SliceReason{None, "has no program at the fixed tile addresses", std::nullopt};
}

SliceReason why_past_send_reach(std::uint32_t tile_address, std::uint32_t bytes) {
  const std::uint64_t end = std::uint64_t{tile_address} + bytes;
  return SliceReason{Size,
                     "reads tile bytes " + hex(tile_address) + ".." + hex(end - 1) +
                         ", past the end of a send's reach at " + hex(ex::SEND_ADDRESS_END),
                     std::nullopt};
}

std::string why_command_read_refused(std::uint32_t host_offset) {
  if (host_offset >= ex::SHORT_HOST_OFFSET_END) {
    return "the command page lies at host offset " + hex(host_offset) + ", at or beyond " +
           short_reach() + ", where the Short packet that reads the command word cannot name it";
  }
  return "the command read of host offset " + hex(host_offset) + " has no program";
}

}  // namespace vorelk_runtime::detail
