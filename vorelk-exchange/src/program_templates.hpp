#pragma once

// The program templates: the instruction words and packet words of every program of a host
// transfer, in the order the tile runs or reads them, built from the operands that vary. The
// sizes of the programs are read off the templates' types, so that no template can change without
// its size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "instruction_words.hpp"
#include "program_words.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

namespace template_detail {

template <std::size_t N, std::size_t M, std::size_t... I, std::size_t... J>
constexpr std::array<std::uint32_t, N + M> join_two(const std::array<std::uint32_t, N>& first,
                                                    const std::array<std::uint32_t, M>& second,
                                                    std::index_sequence<I...>,
                                                    std::index_sequence<J...>) {
  return {first[I]..., second[J]...};
}

}  // namespace template_detail

// The words of `parts`, one part after the other.
template <std::size_t N>
[[nodiscard]] constexpr std::array<std::uint32_t, N> join_words(
    const std::array<std::uint32_t, N>& part) {
  return part;
}
template <std::size_t N, std::size_t M, class... Rest>
[[nodiscard]] constexpr auto join_words(const std::array<std::uint32_t, N>& first,
                                        const std::array<std::uint32_t, M>& second,
                                        const Rest&... rest) {
  return join_words(template_detail::join_two(first, second, std::make_index_sequence<N>{},
                                              std::make_index_sequence<M>{}),
                    rest...);
}

template <std::size_t N>
[[nodiscard]] std::vector<std::uint32_t> to_vector(const std::array<std::uint32_t, N>& words) {
  return std::vector<std::uint32_t>(words.begin(), words.end());
}

// The words into `vector`, whose storage is kept when it is large enough.
template <std::size_t N>
void assign_words(std::vector<std::uint32_t>& vector, const std::array<std::uint32_t, N>& words) {
  vector.assign(words.begin(), words.end());
}

template <std::size_t N>
void append_words(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, N>& part) {
  words.insert(words.end(), part.begin(), part.end());
}

// The number of words a template gives, read off its type.
template <class Words>
inline constexpr std::uint64_t WORD_COUNT = std::tuple_size_v<Words>;

// ---- Pieces that several programs share ----------------------------------------------------

// Loads `value` into special register `special_register` through m8.
[[nodiscard]] inline auto load_special(std::uint8_t special_register, std::uint32_t value) {
  return std::array{setzi_m(M8_REGISTER, value), put_special_from_m8(special_register)};
}

// A program that sends control words opens with `mux` in the mux register and the fixed word
// that follows it.
[[nodiscard]] inline auto coordinator_opening(std::uint32_t mux) {
  return join_words(load_special(MUX_SPECIAL_REGISTER, mux), std::array{COORDINATOR_FIXED_WORD});
}

// A tile's own program opens with sans(1) and the fixed word that follows it, then loads the
// tile's mux value and the length setting of its sends.
[[nodiscard]] inline auto own_opening(std::uint32_t mux, std::uint32_t length_setting) {
  return join_words(std::array{sans(OPENING_SANS_SELECTOR), SOURCE_FIXED_WORD},
                    load_special(MUX_SPECIAL_REGISTER, mux),
                    load_special(LENGTH_SPECIAL_REGISTER, length_setting));
}

// After the sends: their fixed word, the closing mux value.
[[nodiscard]] inline auto after_sends() {
  return join_words(std::array{AFTER_SENDS_FIXED_WORD},
                    load_special(MUX_SPECIAL_REGISTER, CLOSING_MUX));
}

inline constexpr std::array<std::uint32_t, 1> PROGRAM_END = {PROGRAM_END_WORD};

// A header among the packet words: word0, then word1.
[[nodiscard]] constexpr auto header_pair(const HostPacketHeader& header) {
  return std::array{header.word0, header.word1};
}

// ---- Coordinators --------------------------------------------------------------------------

// From the fixed coordinator mux, the one send of a pair of control words: the host read's
// control pair (host-to-tile coordinator) or the xreq words (the coordinator part of a
// tile-to-host program).
[[nodiscard]] inline auto coordinator_instructions(std::uint32_t control_send) {
  return join_words(coordinator_opening(COORDINATOR_MUX), std::array{control_send}, PROGRAM_END);
}

// ---- Host reads: host-to-tile and command read ---------------------------------------------

// What the complete host-to-tile program and the command read share: the mux value and the
// coordinator's fixed word, the packet length in words, the sends of the control pair and of
// the request header, and what follows the sends.
[[nodiscard]] inline auto host_read_instructions(std::uint32_t mux,
                                                 std::uint32_t packet_length_words,
                                                 const HostReadSends& sends) {
  return join_words(coordinator_opening(mux),
                    load_special(LENGTH_SPECIAL_REGISTER, packet_length_words),
                    std::array{sends.control, sends.request}, after_sends());
}

// The complete host-to-tile program, run by the receiving tile with its own mux value.
[[nodiscard]] inline auto host_to_tile_instructions(std::uint32_t mux,
                                                    std::uint32_t packet_length_words,
                                                    const HostReadSends& sends) {
  return join_words(host_read_instructions(mux, packet_length_words, sends), PROGRAM_END);
}

// The command read, which reads one word into tile 0 and then, after a delay, sends it on.
[[nodiscard]] inline auto command_read_instructions(const HostReadSends& sends,
                                                    std::uint32_t command_send) {
  return join_words(
      host_read_instructions(COORDINATOR_MUX, COMMAND_WORD_BYTES / BYTES_PER_WORD, sends),
      std::array{COMMAND_READ_FIXED_WORD, delay(COMMAND_READ_DELAY_CYCLES), command_send},
      PROGRAM_END);
}

// The receiving tile's half of a split host-to-tile program: it sends only the request header.
[[nodiscard]] inline auto receiver_instructions(std::uint32_t mux,
                                                std::uint32_t packet_length_words,
                                                std::uint32_t header_send) {
  return join_words(own_opening(mux, packet_length_words), std::array{header_send}, after_sends(),
                    PROGRAM_END);
}

// The packet words of a host read: the control pair, a pair that is not sent, then the request
// header HOST_READ_HEADER_OFFSET bytes from the start.
[[nodiscard]] constexpr auto host_read_packet_words(const HostPacketHeader& request) {
  return join_words(HOST_READ_CONTROL_WORDS, HOST_READ_UNSENT_WORDS, header_pair(request));
}

// ---- Tile-to-host source part --------------------------------------------------------------

// The tile's own opening, with the length setting of the header sends.
[[nodiscard]] inline auto source_prologue(std::uint32_t mux) {
  return own_opening(mux, TILE_TO_HOST_LENGTH_SETTING);
}

// Per planned packet: its header pair's send, then one send of its data.
[[nodiscard]] constexpr auto packet_sends(std::uint32_t header_send, std::uint32_t data_send) {
  return std::array{header_send, data_send};
}

// After a delay the close header goes out; then what follows the sends, and the end.
[[nodiscard]] inline auto source_epilogue(std::uint32_t close_send) {
  return join_words(std::array{delay(CLOSE_DELAY_CYCLES), close_send}, after_sends(), PROGRAM_END);
}

// ---- Sizes ---------------------------------------------------------------------------------

inline constexpr ProgramSize HOST_TO_TILE_PROGRAM_SIZE{
    WORD_COUNT<decltype(host_to_tile_instructions(0, 0, {}))>,
    WORD_COUNT<decltype(host_read_packet_words({}))>};
inline constexpr ProgramSize COMMAND_READ_PROGRAM_SIZE{
    WORD_COUNT<decltype(command_read_instructions({}, 0))>,
    WORD_COUNT<decltype(host_read_packet_words({}))>};

// The parts of a tile-to-host program: instruction words of the coordinator part, of the source
// part's prologue and epilogue, and per packet; packet words of a header pair.
inline constexpr std::uint64_t COORDINATOR_PART_WORDS =
    WORD_COUNT<decltype(coordinator_instructions(0))>;
inline constexpr std::uint64_t SOURCE_FRAME_WORDS =
    WORD_COUNT<decltype(source_prologue(0))> + WORD_COUNT<decltype(source_epilogue(0))>;
inline constexpr std::uint64_t PACKET_SEND_WORDS = WORD_COUNT<decltype(packet_sends(0, 0))>;
inline constexpr std::uint64_t HEADER_PAIR_WORDS = WORD_COUNT<decltype(header_pair({}))>;

}  // namespace vorelk_exchange
