#pragma once

// The plain form of planning: cut the transfer packet by packet, building and checking each
// packet's header as it goes. The library's planners decide first, in constant time, whether
// a transfer can be planned, and then cut it without checking each header again; this form is
// what they must agree with, chunk for chunk and error for error.

#include <cassert>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "host_packet.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange::reference {

// Advances `value` by `count`, or fails with HostPacket when the sum leaves 32 bits.
[[nodiscard]] inline std::expected<std::uint32_t, ExchangeError> advance_address(
    std::uint32_t value, std::uint32_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max() - value) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return value + count;
}

// Cuts a transfer into packets of next_packet_bytes each, so that none crosses a host page, and
// hands each chunk to `sink` in transfer order. `build_header(tile_address, host_offset, bytes)`
// makes each chunk's header. The first failure ends the plan; the chunks before it have been
// handed over.
template <typename HeaderBuilder, typename Sink>
requires std::is_invocable_r_v<std::expected<HostPacketHeader, ExchangeError>, HeaderBuilder&,
                               std::uint32_t, std::uint32_t, std::uint32_t>&&
    std::is_invocable_v<Sink&, const HostTransferChunk&> [[nodiscard]] std::expected<void,
                                                                                     ExchangeError>
    plan_host_transfer_each(std::uint32_t tile_address, std::uint32_t host_offset,
                            std::uint32_t bytes, std::uint32_t long_max_bytes,
                            HeaderBuilder&& build_header, Sink&& sink) {
  // A smaller maximum would cut Long packets of 0 bytes and never finish.
  assert(long_max_bytes >= LONG_PACKET_MIN_BYTES);
  // What the builder promises; named, since its comma would split a macro argument.
  using HeaderResult = std::expected<HostPacketHeader, ExchangeError>;
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const std::uint32_t count = next_packet_bytes(host_offset, remaining, long_max_bytes);
    // The cast converts whatever the builder returns to HeaderResult, as the constraint allows
    // (std::invoke_r would do the same, but not every standard library has it yet).
    VORELK_TRY(const HostPacketHeader header, static_cast<HeaderResult>(std::invoke(
                                                  build_header, tile_address, host_offset, count)));
    std::invoke(sink, HostTransferChunk{tile_address, host_offset, count, header});
    VORELK_TRY(tile_address, advance_address(tile_address, count));
    VORELK_TRY(host_offset, advance_address(host_offset, count));
    remaining -= count;
  }
  return {};
}

// The plan as a sequence of chunks.
template <typename HeaderBuilder>
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_transfer(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes, HeaderBuilder&& build_header) {
  std::vector<HostTransferChunk> plan;
  VORELK_CHECK(plan_host_transfer_each(
      tile_address, host_offset, bytes, long_max_bytes, std::forward<HeaderBuilder>(build_header),
      [&plan](const HostTransferChunk& chunk) { plan.push_back(chunk); }));
  return plan;
}

// The plain host-to-tile and tile-to-host planners: the same tests of the arguments, then the
// generic cut with the direction's checked header encoder.
[[nodiscard]] inline std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (bytes == 0 || bytes % SHORT_PACKET_UNIT_BYTES != 0 ||
      tile_address % EXCHANGE_ADDRESS_UNIT_BYTES != 0 ||
      host_offset % SHORT_PACKET_UNIT_BYTES != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(
      tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
      [physical_tile](std::uint32_t chunk_tile_address, std::uint32_t chunk_host_offset,
                      std::uint32_t chunk_bytes) {
        return host_to_tile_packet(physical_tile, chunk_tile_address, chunk_host_offset,
                                   chunk_bytes);
      });
}

[[nodiscard]] inline std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (bytes == 0 || bytes % SHORT_PACKET_UNIT_BYTES != 0 || tile_address % BYTES_PER_WORD != 0 ||
      host_offset % SHORT_PACKET_UNIT_BYTES != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(
      tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
      [physical_tile](std::uint32_t, std::uint32_t chunk_host_offset, std::uint32_t chunk_bytes) {
        return tile_to_host_packet(physical_tile, chunk_host_offset, chunk_bytes);
      });
}

// The packet words of a tile-to-host transfer, from its plan: each chunk's header pair, the
// closing zero-byte read header for `dummy_tile_address`, then, with `include_xreq`, the xreq
// words 2, 0.
[[nodiscard]] inline std::expected<std::vector<std::uint32_t>, ExchangeError>
tile_to_host_packet_words(std::uint16_t physical_tile, std::uint32_t tile_address,
                          std::uint32_t host_offset, std::uint32_t bytes,
                          std::uint32_t dummy_tile_address, bool include_xreq) {
  VORELK_TRY(const std::vector<HostTransferChunk> chunks,
             plan_tile_to_host(physical_tile, tile_address, host_offset, bytes));
  VORELK_TRY(const HostPacketHeader close,
             zero_byte_read_packet(physical_tile, dummy_tile_address));

  std::vector<std::uint32_t> words;
  words.reserve(2 * (chunks.size() + 2));
  for (const HostTransferChunk& chunk : chunks) {
    words.push_back(chunk.header.word0);
    words.push_back(chunk.header.word1);
  }
  words.push_back(close.word0);
  words.push_back(close.word1);
  if (include_xreq) {
    words.insert(words.end(), XREQ_WORDS.begin(), XREQ_WORDS.end());
  }
  return words;
}

}  // namespace vorelk_exchange::reference
