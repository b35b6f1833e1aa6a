/*
 * Steps through an assembled tile program in order and stops at the first instruction or packet
 * word that differs from what the caller expects. Taking an instruction moves the position forward
 * even when it is then refused, and failure messages use the index of the one just taken. Sends
 * pass through a shared check of direction and reach before their exact address and length are
 * compared. Pair sends also mark the packet words they read, and the closing check relies on those
 * marks, so it belongs after the last expected instruction.
 */
#include "verifier/program_replay.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <variant>

#include "checked.hpp"

namespace vorelk_runtime::detail {

namespace ex = vorelk_exchange;

namespace {

constexpr std::uint32_t BYTES_PER_WORD = 4;
constexpr std::uint32_t PAIR_WORDS = 2;
constexpr std::uint8_t M8 = 8;

// The tile byte address and word count that a send reads.
std::uint64_t read_address(const ex::SendInstruction& send) {
  // Widened before the multiplication so that the byte address cannot wrap at 32 bits.
  return std::uint64_t{send.base_word} * BYTES_PER_WORD;
}
std::uint32_t read_words(const ex::SendInstruction& send) {
  // The field holds the count less one: 0 means one word and 63 means 64.
  return send.count_minus_one + 1;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Hex hex) {
  // Decimal is restored afterwards because the indexes and counts later in the same message share
  // the stream.
  return out << "0x" << std::hex << hex.value << std::dec;
}

std::ostream& operator<<(std::ostream& out, WordCount words) {
  return out << words.count << (words.count == 1 ? " word" : " words");
}

// The program is held by reference and must outlive the replay. `sent_` starts with one false flag
// for each packet word.
ProgramReplay::ProgramReplay(const ex::TileToHostProgram& program, std::uint32_t packet_address)
    : program_(program), packet_address_(packet_address), sent_(program.packet_words.size()) {}

std::expected<void, RuntimeError> ProgramReplay::expect_packet_word_count(std::size_t count) const {
  const std::size_t size = program_.packet_words.size();
  // Both messages name the first index at fault. With 4 words expected, a program of 3 reports
  // word 3 as missing and one of 6 reports word 4 as unexpected.
  if (size < count) {
    return refuse("packet word ", size, ": missing, expected ", count, " packet words");
  }
  if (size > count) {
    return refuse("packet word ", count, ": unexpected, expected ", count, " packet words");
  }
  return {};
}

std::optional<ex::Instruction> ProgramReplay::next() {
  // Set before the end check, so a missing instruction is reported at the index one past the last.
  // Further calls at the end keep returning nothing.
  current_ = next_;
  if (next_ == program_.instructions.size()) {
    return std::nullopt;
  }
  return ex::decode_instruction(program_.instructions[next_++]);
}

template <class... Expected>
std::unexpected<RuntimeError> ProgramReplay::unexpected_instruction(
    const std::optional<ex::Instruction>& found, const Expected&... expected) const {
  return refuse("instruction ", current_, ": ", found ? ex::format_instruction(*found) : "missing",
                ", expected ", expected...);
}

template <class... Expected>
std::expected<ex::SendInstruction, RuntimeError> ProgramReplay::next_send(
    std::string_view name, const Expected&... expected) {
  const auto found = next();
  // Null covers both a missing instruction and one of another kind. The pointer refers into
  // `found`, so the send is returned as a copy.
  const auto* send = found ? std::get_if<ex::SendInstruction>(&*found) : nullptr;
  if (send == nullptr) {
    return unexpected_instruction(found, expected...);
  }
  if (send->direction != REPLAY_SEND_DIRECTION) {
    return refuse("instruction ", current_, ": ", name, " goes towards ", send->direction,
                  ", expected towards ", REPLAY_SEND_DIRECTION);
  }
  // The base word names where a send starts; its last word must lie within the same reach, or
  // the tile has no memory there to send.
  if (read_address(*send) + std::uint64_t{read_words(*send)} * BYTES_PER_WORD >
      ex::SEND_ADDRESS_END) {
    // The end is exclusive: a send whose last byte lies just below it is accepted.
    return refuse("instruction ", current_, ": ", name, " reads ", WordCount{read_words(*send)},
                  " from ", Hex{read_address(*send)}, ", past the end of a send's reach at ",
                  Hex{ex::SEND_ADDRESS_END});
  }
  return *send;
}

std::expected<void, RuntimeError> ProgramReplay::expect(const ex::Instruction& expected,
                                                        std::string_view purpose) {
  const auto found = next();
  // An empty optional never equals an instruction, so a missing one also falls through to the
  // failure.
  if (found == expected) {
    return {};
  }
  std::string wanted = ex::format_instruction(expected);
  if (!purpose.empty()) {
    wanted.append(" (").append(purpose).append(")");
  }
  return unexpected_instruction(found, wanted);
}

std::expected<void, RuntimeError> ProgramReplay::load(std::uint8_t special_register,
                                                      std::uint32_t value,
                                                      std::string_view purpose) {
  // The order matters, since the put copies whatever m8 holds at that moment.
  VORELK_CHECK(expect(ex::SetImmediateInstruction{M8, value}, purpose));
  return expect(ex::PutSpecialFromM8Instruction{special_register}, purpose);
}

std::expected<SentPair, RuntimeError> ProgramReplay::send_pair(std::uint64_t slot,
                                                               std::string_view name) {
  // Slot 3, for example, must be read from packet_address + 24 and yields packet words 6 and 7.
  VORELK_CHECK(send_from(packet_address_ + std::uint64_t{PAIR_WORDS} * BYTES_PER_WORD * slot,
                         PAIR_WORDS, name));
  // The caller has checked the packet word count against the slots it asks for.
  const auto first = static_cast<std::size_t>(PAIR_WORDS * slot);
  assert(first + PAIR_WORDS <= program_.packet_words.size());
  // Marked only once the send has matched. Sending the same slot again is accepted and leaves the
  // marks as they are.
  sent_[first] = true;
  sent_[first + 1] = true;
  return SentPair{first, {program_.packet_words[first], program_.packet_words[first + 1]}};
}

std::expected<void, RuntimeError> ProgramReplay::send_from(std::uint64_t address,
                                                           std::uint32_t words,
                                                           std::string_view name) {
  VORELK_TRY(const ex::SendInstruction send, next_send(name, "the ", name));
  if (read_words(send) != words || read_address(send) != address) {
    return refuse("instruction ", current_, ": ", name, " reads ", WordCount{read_words(send)},
                  " from ", Hex{read_address(send)}, ", expected ", WordCount{words}, " from ",
                  Hex{address});
  }
  return {};
}

std::expected<void, RuntimeError> ProgramReplay::send_data(std::uint64_t& cursor,
                                                           std::uint32_t words) {
  std::uint32_t left = words;
  while (left != 0) {
    // For 150 words the sends due are 64, 64 and 22, moving the cursor by 256, 256 and 88 bytes.
    // With 0 words the loop takes no instruction.
    const std::uint32_t due = std::min(left, REPLAY_MAX_SEND_WORDS);
    VORELK_TRY(const ex::SendInstruction send,
               next_send("data send", "a data send of ", WordCount{due}, " from ", Hex{cursor}));
    const std::uint32_t count = read_words(send);
    const std::uint64_t address = read_address(send);
    // Tested before the exact match so that a send running past the packet is reported against the
    // words left, not against the size due.
    if (count > left) {
      return refuse("instruction ", current_, ": data send reads ", WordCount{count}, " from ",
                    Hex{address}, ", the header announced ", left);
    }
    if (count != due || address != cursor) {
      return refuse("instruction ", current_, ": data send reads ", WordCount{count}, " from ",
                    Hex{address}, ", expected ", WordCount{due}, " from ", Hex{cursor});
    }
    // The cursor belongs to the caller; if a later send is refused, it stays just past the sends
    // already accepted.
    cursor += std::uint64_t{count} * BYTES_PER_WORD;
    left -= count;
  }
  return {};
}

std::expected<void, RuntimeError> ProgramReplay::finish() const {
  // Uses `next_`, the first instruction not yet taken, since `current_` still names the last one.
  if (next_ < program_.instructions.size()) {
    return refuse("instruction ", next_, ": ",
                  ex::format_instruction(ex::decode_instruction(program_.instructions[next_])),
                  ", expected nothing after the program end");
  }
  for (std::size_t k = 0; k < program_.packet_words.size(); ++k) {
    // An unsent word of 0 passes; a nonzero one would be content that never leaves the tile.
    if (!sent_[k] && program_.packet_words[k] != 0) {
      return refuse("packet word ", k, ": ", Hex{program_.packet_words[k]},
                    " is never sent, expected 0");
    }
  }
  return {};
}

}  // namespace vorelk_runtime::detail
