#pragma once

// Instruction words decoded once and remembered by the word itself. The programs that a run gives
// one role follow each other with nearly the same words: the programs of one binding's slices
// differ only in the tile's mux value, and those of the next binding in their data addresses. The
// cache holds the words of the programs run before in its role, each with its decoded record; a
// word equal to the word at the same index reuses that record, and any other word goes through
// the decoder and takes its place. What the device runs is always the decoder's record of the word.
//
// Programs of one shape run as one: the cache also keeps what the records do beyond their sends
// (ProgramSummary), derived from the records and made again only when a record changes in more
// than a set-immediate's value (the mux value, a length) or the program's length changes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "vorelk/exchange.hpp"

namespace vorelk_device::detail {

// What a program's decoded records do, apart from the words its sends deliver. Only the sends
// touch memory; the other instructions count, or set registers that only the trace reads.
struct ProgramSummary {
  // A send towards the host of `words` words from tile address `address`, instruction `index`.
  struct Send {
    std::uint64_t index;
    std::uint32_t address;
    std::uint32_t words;
  };
  // No instruction faults: no unknown word, every send towards the host and within tile memory.
  bool faultless = true;
  std::vector<Send> sends;  // in order
  std::uint64_t sans = 0;
  std::uint64_t delays = 0;
  std::uint64_t fixed_words = 0;
  // Of each general register the program sets, the set-immediate that sets it last.
  struct LastSet {
    std::uint8_t general_register;
    std::uint32_t index;
  };
  std::vector<LastSet> last_sets;
  // The set-immediate of m8 that the last put of m8 into the mux register (and into the read-words
  // register) copies: its index + 1, or 0 when m8 was never set before it or no such put runs.
  std::uint32_t mux_source = 0;
  std::uint32_t read_words_source = 0;
};

// Of the decoded records of a program, what ProgramSummary says, as the executor runs them
// (defined beside it).
[[nodiscard]] ProgramSummary summarise(std::span<const vorelk_exchange::Instruction> decoded);

class InstructionCache {
 public:
  // decode_instruction of each of `words`, in order. The records stay valid until the next call.
  [[nodiscard]] std::span<const vorelk_exchange::Instruction> decode(
      std::span<const std::uint32_t> words) {
    const std::size_t known = std::min(words.size(), words_.size());
    for (std::size_t i = 0; i < known; ++i) {
      if (words_[i] != words[i]) {
        words_[i] = words[i];
        const vorelk_exchange::Instruction fresh = vorelk_exchange::decode_instruction(words[i]);
        shape_changed_ = shape_changed_ || !same_but_immediate(decoded_[i], fresh);
        decoded_[i] = fresh;
      }
    }
    for (std::size_t i = known; i < words.size(); ++i) {
      words_.push_back(words[i]);
      decoded_.push_back(vorelk_exchange::decode_instruction(words[i]));
    }
    size_ = words.size();
    return std::span<const vorelk_exchange::Instruction>(decoded_).first(words.size());
  }

  // The summary of the records the last decode() gave, made again only when their shape changed.
  [[nodiscard]] const ProgramSummary& summary() {
    if (shape_changed_ || size_ != summary_size_) {
      summary_ = summarise(std::span<const vorelk_exchange::Instruction>(decoded_).first(size_));
      summary_size_ = size_;
      shape_changed_ = false;
    }
    return summary_;
  }

 private:
  // Whether the records differ at most in a set-immediate's value: the summary of a program
  // holds, then, for the other too (it names the records whose values it reads).
  static bool same_but_immediate(const vorelk_exchange::Instruction& was,
                                 const vorelk_exchange::Instruction& now) {
    const auto* before = std::get_if<vorelk_exchange::SetImmediateInstruction>(&was);
    const auto* after = std::get_if<vorelk_exchange::SetImmediateInstruction>(&now);
    return before != nullptr && after != nullptr &&
           before->general_register == after->general_register;
  }

  std::vector<std::uint32_t> words_;                   // by index in the program
  std::vector<vorelk_exchange::Instruction> decoded_;  // decode_instruction of each of words_
  std::size_t size_ = 0;                               // of the program last decoded
  // The summary of the first summary_size_ records, unless a record changed shape since.
  ProgramSummary summary_;
  std::size_t summary_size_ = SIZE_MAX;
  bool shape_changed_ = true;
};

}  // namespace vorelk_device::detail
