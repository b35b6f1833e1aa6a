#pragma once

// A cursor over an assembled tile program for the program verifier: it takes the instruction
// words one at a time, decoded, follows each send to the tile words it reads, and refuses the
// first word that differs from what the caller expects there, naming the instruction or packet
// word index.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// ---- Message text --------------------------------------------------------------------------

// A number written in lower-case hex with 0x.
struct Hex {
  std::uint64_t value;
};
// A word count written "1 word" or "<n> words".
struct WordCount {
  std::uint64_t count;
};

std::ostream& operator<<(std::ostream& out, Hex hex);
std::ostream& operator<<(std::ostream& out, WordCount words);

// The failure whose message is `parts` written one after another.
template <class... Parts>
[[nodiscard]] std::unexpected<RuntimeError> refuse(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return std::unexpected(RuntimeError(out.str()));
}

// ---- The replay ----------------------------------------------------------------------------

// The two packet words that a pair send read, and the index of the first.
struct SentPair {
  std::size_t first_word;
  std::array<std::uint32_t, 2> words;
};

// Every send of a host transfer program goes towards the host.
inline constexpr std::uint32_t REPLAY_SEND_DIRECTION = 3;
// The most words one send carries.
inline constexpr std::uint32_t REPLAY_MAX_SEND_WORDS = 64;

class ProgramReplay {
 public:
  // The program's packet words lie at tile byte address `packet_address`.
  ProgramReplay(const vorelk_exchange::TileToHostProgram& program, std::uint32_t packet_address);

  // Refuses a program whose packet words are not exactly `count` words.
  [[nodiscard]] std::expected<void, RuntimeError> expect_packet_word_count(std::size_t count) const;

  // The next instruction is exactly `expected`; `purpose`, when not empty, says what it is for.
  [[nodiscard]] std::expected<void, RuntimeError> expect(
      const vorelk_exchange::Instruction& expected, std::string_view purpose = {});

  // The next two instructions set m8 to `value` and put m8 into `special_register`.
  [[nodiscard]] std::expected<void, RuntimeError> load(std::uint8_t special_register,
                                                       std::uint32_t value,
                                                       std::string_view purpose);

  // The next instruction sends the two packet words at byte packet_address + 8 * `slot`;
  // `name` names the send ("close header send"). Returns the words it reads.
  [[nodiscard]] std::expected<SentPair, RuntimeError> send_pair(std::uint64_t slot,
                                                                std::string_view name);

  // The next instruction sends `words` words from tile byte address `address`, outside the
  // packet words.
  [[nodiscard]] std::expected<void, RuntimeError> send_from(std::uint64_t address,
                                                            std::uint32_t words,
                                                            std::string_view name);

  // The data sends of one packet, told apart by their place after its header: `words` words
  // from `cursor` on, contiguous, in sends of 64 words and a last one of the rest. Advances the
  // cursor past them. (A to-host packet holds at most 64 words, so what the header announced
  // is what is left for the one send.)
  [[nodiscard]] std::expected<void, RuntimeError> send_data(std::uint64_t& cursor,
                                                            std::uint32_t words);

  // Nothing follows the instructions taken, and every packet word that no send read is 0.
  [[nodiscard]] std::expected<void, RuntimeError> finish() const;

 private:
  // The next instruction, or nothing past the last.
  std::optional<vorelk_exchange::Instruction> next();
  // The next instruction when it is a send towards the host whose words all lie within a send's
  // reach. `name` names the send; the `expected` parts say what was due, for the message when
  // something else is there.
  template <class... Expected>
  [[nodiscard]] std::expected<vorelk_exchange::SendInstruction, RuntimeError> next_send(
      std::string_view name, const Expected&... expected);
  // The failure at the instruction last taken, which is `found`, or nothing past the end.
  template <class... Expected>
  [[nodiscard]] std::unexpected<RuntimeError> unexpected_instruction(
      const std::optional<vorelk_exchange::Instruction>& found, const Expected&... expected) const;

  const vorelk_exchange::TileToHostProgram& program_;
  std::uint32_t packet_address_;
  // Index of the instruction last taken (or found missing), and of the next one to take.
  std::size_t current_ = 0;
  std::size_t next_ = 0;
  // Which packet words a send has read.
  std::vector<bool> sent_;
};

}  // namespace vorelk_runtime::detail
