#include <algorithm>

#include "host_packet.hpp"
#include "plan_rules.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace {

// The packets that the cut makes of the `available` bytes from `host_offset` to the end of its
// page or of the transfer (both multiples of 4, available at least 4).
struct PageCut {
  std::uint64_t packets;
  std::uint32_t last_bytes;
  bool has_short;
};

// The largest Long packet is a constant of each direction, so the divisions by it are shifts.
template <std::uint32_t LONG_MAX_BYTES>
[[gnu::always_inline]] inline PageCut cut_page(std::uint32_t host_offset, std::uint32_t available) {
  constexpr std::uint32_t long_max_bytes = LONG_MAX_BYTES;
  std::uint64_t packets = 0;
  if (host_offset % LONG_PACKET_UNIT_BYTES != 0) {
    if (available <= SHORT_PACKET_MAX_BYTES) {
      return {1, available, true};
    }
    if (host_offset % SHORT_STEP_BYTES != 0) {
      // Never 64-aligned in this page: 32-byte steps until the rest fits one Short packet.
      const std::uint32_t steps =
          (available - SHORT_PACKET_MAX_BYTES + SHORT_STEP_BYTES - 1) / SHORT_STEP_BYTES;
      return {std::uint64_t{steps} + 1, available - steps * SHORT_STEP_BYTES, true};
    }
    // One 32-byte step reaches 64-byte alignment; more than 28 bytes remain.
    packets = 1;
    available -= SHORT_STEP_BYTES;
  }
  const bool has_short = packets != 0 || available % LONG_PACKET_UNIT_BYTES != 0;
  if (available < LONG_PACKET_MIN_BYTES) {
    return {packets + 1, available, has_short};
  }
  // Long packets of long_max_bytes, one Long packet of the rest in 64-byte units, then a Short
  // packet of what is left below 64 bytes.
  const std::uint32_t long_bytes = available / LONG_PACKET_UNIT_BYTES * LONG_PACKET_UNIT_BYTES;
  const std::uint32_t long_rest = long_bytes % long_max_bytes;
  const std::uint32_t tail = available % LONG_PACKET_UNIT_BYTES;
  packets += long_bytes / long_max_bytes + (long_rest != 0 ? 1 : 0) + (tail != 0 ? 1 : 0);
  const std::uint32_t last_bytes = tail != 0 ? tail : long_rest != 0 ? long_rest : long_max_bytes;
  return {packets, last_bytes, has_short};
}

// The packets of a whole transfer: a partial first page, whole middle pages of Long packets of
// the largest size, and a partial last page. Only the first and the last page can hold Short
// packets. Defined for every argument; meaningful where the planner accepts the transfer.
struct TransferCut {
  std::uint64_t packets;
  std::uint32_t last_bytes;
  bool first_page_has_short;
  std::uint32_t last_page_offset;  // host offset where the partial last page's packets start
  bool last_page_has_short;
};

template <std::uint32_t LONG_MAX_BYTES>
[[gnu::always_inline]] inline TransferCut cut_transfer(std::uint32_t host_offset,
                                                       std::uint32_t bytes) {
  constexpr std::uint32_t long_max_bytes = LONG_MAX_BYTES;
  if (bytes == 0) {
    return {};
  }
  const std::uint32_t first_available = first_piece_bytes(host_offset, bytes, HOST_PAGE_BYTES);
  const PageCut first = cut_page<LONG_MAX_BYTES>(host_offset, first_available);
  TransferCut cut{first.packets, first.last_bytes, first.has_short, 0, false};

  // The rest starts on a page boundary.
  const std::uint32_t rest = bytes - first_available;
  const std::uint32_t whole_pages = rest / HOST_PAGE_BYTES;
  const std::uint32_t last_available = rest % HOST_PAGE_BYTES;
  if (whole_pages != 0) {
    cut.packets += std::uint64_t{whole_pages} * (HOST_PAGE_BYTES / long_max_bytes);
    cut.last_bytes = long_max_bytes;
  }
  if (last_available != 0) {
    cut.last_page_offset = host_offset + (bytes - last_available);
    const PageCut last = cut_page<LONG_MAX_BYTES>(cut.last_page_offset, last_available);
    cut.packets += last.packets;
    cut.last_bytes = last.last_bytes;
    cut.last_page_has_short = last.has_short;
  }
  return cut;
}

// Whether planning fails. Every failure of planning is HostPacket, so which packet meets it first
// does not change the outcome, and it is enough to know whether any packet fails. The tests of
// the arguments come first; the advances fail only when the transfer's end leaves 32 bits on
// either side; a header fails for a bad tile, or for a Short packet beyond the Short packets'
// reach, and only the first and last page can hold Short packets.
[[gnu::always_inline]] inline bool arguments_plannable(std::uint32_t tile_address,
                                                       std::uint32_t host_offset,
                                                       std::uint32_t bytes,
                                                       std::uint32_t tile_address_unit) {
  return !plan_rules::argument_rule(tile_address, host_offset, bytes, tile_address_unit) &&
         !plan_rules::end_rule(tile_address, host_offset, bytes);
}

[[gnu::always_inline]] inline bool shorts_reachable(const TransferCut& cut,
                                                    std::uint32_t host_offset) {
  return !(cut.first_page_has_short && !plan_rules::short_reaches(host_offset)) &&
         !(cut.last_page_has_short && !plan_rules::short_reaches(cut.last_page_offset));
}

}  // namespace

// Besides the tests of every plan, a host-to-tile packet must start on the 32-byte grid inside
// the host-read window, and the tile must be one a host-read header can name. Packets start at
// the transfer's tile address plus their distance from its host offset. With a host offset on the
// 32-byte grid every packet boundary is too (the Short step is 32 bytes, Long packets are
// multiples of 64, pages end on the grid); with one off the grid the packets keep their grid
// within the first page, but the first packet of the next page starts off it. Packets start in
// ascending order, so the window holds them all when it holds the first and the last.
std::expected<TransferShape, ExchangeError> shape_detail::general_host_to_tile_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (!arguments_plannable(tile_address, host_offset, bytes, EXCHANGE_ADDRESS_UNIT_BYTES)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  const TransferCut cut = cut_transfer<HOST_TO_TILE_LONG_MAX_BYTES>(host_offset, bytes);
  const std::uint32_t last_tile_address = tile_address + bytes - cut.last_bytes;
  if (!shorts_reachable(cut, host_offset) || physical_tile > MAX_HOST_READ_TILE ||
      (host_offset % EXCHANGE_ADDRESS_UNIT_BYTES != 0 &&
       bytes > bytes_to_page_end(host_offset, HOST_PAGE_BYTES)) ||
      !packets_start_in_window(tile_address, last_tile_address)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return TransferShape{cut.packets, last_tile_address, cut.last_bytes};
}

std::expected<TransferShape, ExchangeError> shape_detail::general_tile_to_host_shape(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (!arguments_plannable(tile_address, host_offset, bytes, BYTES_PER_WORD)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  const TransferCut cut = cut_transfer<TILE_TO_HOST_LONG_MAX_BYTES>(host_offset, bytes);
  if (!shorts_reachable(cut, host_offset) || physical_tile > MAX_HOST_TILE) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return TransferShape{cut.packets, tile_address + bytes - cut.last_bytes, cut.last_bytes};
}

std::uint64_t shape_detail::general_host_to_tile_packet_count(std::uint32_t host_offset,
                                                              std::uint32_t bytes) {
  return cut_transfer<HOST_TO_TILE_LONG_MAX_BYTES>(host_offset, bytes).packets;
}

}  // namespace vorelk_exchange
