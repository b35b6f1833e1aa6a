#pragma once

// The fixed words, operands and control words of the tile programs of host transfers, and the
// one send shape they all use.

#include <array>
#include <cstdint>
#include <expected>
#include <utility>

#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {

// Fixed words of the program templates; their values live in FixedWord.
inline constexpr std::uint32_t COORDINATOR_FIXED_WORD =
    std::to_underlying(FixedWord::AfterCoordinatorMux);  // before a coordinator's sends
inline constexpr std::uint32_t SOURCE_FIXED_WORD =
    std::to_underlying(FixedWord::AfterOpeningSans);  // after a tile's opening sans
inline constexpr std::uint32_t AFTER_SENDS_FIXED_WORD =
    std::to_underlying(FixedWord::AfterHeaderSends);  // after the header sends
inline constexpr std::uint32_t COMMAND_READ_FIXED_WORD =
    std::to_underlying(FixedWord::BeforeCommandDelay);  // before the command send
inline constexpr std::uint32_t PROGRAM_END_WORD =
    std::to_underlying(FixedWord::ProgramEnd);  // last word of every program

// The general register that carries a value into a special register.
inline constexpr std::uint8_t M8_REGISTER = 8;
// Special register that receives the exchange mux value.
inline constexpr std::uint8_t MUX_SPECIAL_REGISTER = 160;
// Special register that receives the length setting of the sends that follow: the packet
// length in words for a host read, 1 for the header sends of a tile-to-host transfer.
inline constexpr std::uint8_t LENGTH_SPECIAL_REGISTER = 166;
inline constexpr std::uint32_t TILE_TO_HOST_LENGTH_SETTING = 1;
// Mux value of the coordinating tile, equal to host_tile_mux of tiles 0 and 2.
inline constexpr std::uint32_t COORDINATOR_MUX = HOST_TILE_MUX_BASE;
// Mux value loaded after the sends, before every program ends.
inline constexpr std::uint32_t CLOSING_MUX = 1600;
// Selector of the sans word that opens a tile's own program.
inline constexpr std::uint8_t OPENING_SANS_SELECTOR = 1;
// Cycles waited before the close header of a tile-to-host transfer goes out.
inline constexpr std::uint32_t CLOSE_DELAY_CYCLES = 1;
// Delay before the command word itself is sent.
inline constexpr std::uint32_t COMMAND_READ_DELAY_CYCLES = 72;

// Every send of these programs goes towards the host.
inline constexpr std::uint32_t HOST_SEND_DIRECTION = 3;
// A header pair or a pair of control words: two words, one send.
inline constexpr std::uint32_t PAIR_COUNT_MINUS_ONE = 1;
// Largest number of words one send carries.
inline constexpr std::uint32_t MAX_SEND_WORDS = SEND_COUNT_MINUS_ONE.max() + 1;
// Words and byte size of one header or control-word pair in the packet words.
inline constexpr std::uint32_t PAIR_WORDS = PAIR_COUNT_MINUS_ONE + 1;
inline constexpr std::uint32_t PAIR_BYTES = PAIR_WORDS * BYTES_PER_WORD;
// Packet words are sent in pairs, so they start on a pair boundary.
inline constexpr std::uint32_t PACKET_ADDRESS_ALIGNMENT = PAIR_BYTES;

// Physical tile that reads the host command word, the command word's size, and the send that
// passes it on: one word.
inline constexpr std::uint16_t COMMAND_READ_TILE = 0;
inline constexpr std::uint32_t COMMAND_WORD_BYTES = 4;
inline constexpr std::uint32_t COMMAND_WORD_COUNT_MINUS_ONE = 0;

// ---- Control words -----------------------------------------------------------------------

// The pair that opens a host read (host-to-tile and command read).
inline constexpr std::array<std::uint32_t, PAIR_WORDS> HOST_READ_CONTROL_WORDS = {1, 0};
// The pair that ends the packet words of a tile-to-host transfer; the coordinator sends it.
inline constexpr std::array<std::uint32_t, PAIR_WORDS> XREQ_WORDS = {2, 0};
// The pair between the control pair and the request header of a host read, which no send reads.
inline constexpr std::array<std::uint32_t, PAIR_WORDS> HOST_READ_UNSENT_WORDS = {0, 0};
// Byte offset of the request header in the packet words of a host read.
inline constexpr std::uint32_t HOST_READ_HEADER_OFFSET = static_cast<std::uint32_t>(
    (HOST_READ_CONTROL_WORDS.size() + HOST_READ_UNSENT_WORDS.size()) * BYTES_PER_WORD);

// ---- Sends -------------------------------------------------------------------------------

// Words of a chunk: its bytes / 4, rounded down. A host read loads it as the packet length; a
// tile-to-host program sends that many data words after the chunk's header.
[[nodiscard]] constexpr std::uint32_t chunk_words(const HostTransferChunk& chunk) {
  return chunk.bytes / BYTES_PER_WORD;
}

// Whether a send can start at tile word address `base_word`: the send error when the address is
// past a send's reach. Taken in 64 bits so that such an address never wraps.
[[nodiscard]] inline std::expected<void, ExchangeError> check_send_reach(std::uint64_t base_word) {
  if (base_word > SEND_BASE_WORD.max()) {
    return std::unexpected(ExchangeError::schedule(SEND_OPERAND_TEXT));
  }
  return {};
}

// A send of count_minus_one + 1 words from tile word address `base_word` towards the host.
[[nodiscard]] inline std::expected<std::uint32_t, ExchangeError> encode_host_send(
    std::uint32_t count_minus_one, std::uint64_t base_word) {
  VORELK_CHECK(check_send_reach(base_word));
  return encode_send(count_minus_one, HOST_SEND_DIRECTION, static_cast<std::uint32_t>(base_word));
}

// The word address of the pair at byte offset PAIR_BYTES * pair_index from `packet_address`.
[[nodiscard]] constexpr std::uint64_t pair_base_word(std::uint32_t packet_address,
                                                     std::uint64_t pair_index) {
  return (std::uint64_t{packet_address} + PAIR_BYTES * pair_index) / BYTES_PER_WORD;
}

}  // namespace vorelk_exchange

namespace vorelk_exchange {

// The two sends of a host read: the control pair at the packet address, then the request header
// HOST_READ_HEADER_OFFSET bytes above it. The first send that cannot reach fails.
struct HostReadSends {
  std::uint32_t control;
  std::uint32_t request;
};

// The tile word addresses the two sends start at.
[[nodiscard]] constexpr std::uint64_t host_read_control_word(std::uint32_t packet_address) {
  return pair_base_word(packet_address, 0);
}
[[nodiscard]] constexpr std::uint64_t host_read_request_word(std::uint32_t packet_address) {
  return (std::uint64_t{packet_address} + HOST_READ_HEADER_OFFSET) / BYTES_PER_WORD;
}

// Whether both sends reach, without encoding them: what sizing a program needs.
[[nodiscard]] inline std::expected<void, ExchangeError> check_host_read_sends(
    std::uint32_t packet_address) {
  VORELK_CHECK(check_send_reach(host_read_control_word(packet_address)));
  return check_send_reach(host_read_request_word(packet_address));
}

[[nodiscard]] inline std::expected<HostReadSends, ExchangeError> host_read_sends(
    std::uint32_t packet_address) {
  VORELK_TRY(const std::uint32_t control,
             encode_host_send(PAIR_COUNT_MINUS_ONE, host_read_control_word(packet_address)));
  VORELK_TRY(const std::uint32_t request,
             encode_host_send(PAIR_COUNT_MINUS_ONE, host_read_request_word(packet_address)));
  return HostReadSends{control, request};
}

// Tile byte address of the xreq words of a tile-to-host program: right after `header_count`
// header pairs and the close header pair. Fails with HostPacket for a packet address off the
// pair grid, and with the send error once the address is past the reach of a send, before
// anything is built from it; never wraps.
[[nodiscard]] inline std::expected<std::uint32_t, ExchangeError> xreq_address_after(
    std::uint32_t packet_address, std::uint64_t header_count) {
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  // Bounding the count first keeps the products below in range for every header_count.
  if (header_count >= SEND_ADDRESS_END / PAIR_BYTES) {
    return std::unexpected(ExchangeError::schedule(SEND_OPERAND_TEXT));
  }
  const std::uint64_t xreq_address =
      std::uint64_t{packet_address} + PAIR_BYTES * (header_count + 1);
  if (xreq_address >= SEND_ADDRESS_END) {
    return std::unexpected(ExchangeError::schedule(SEND_OPERAND_TEXT));
  }
  return static_cast<std::uint32_t>(xreq_address);
}

}  // namespace vorelk_exchange
