#pragma once

// Instruction words decoded once and remembered by the word itself. The programs that a run gives
// one role follow each other with nearly the same words: the programs of one binding's slices
// differ only in the tile's mux value, and those of the next binding in their data addresses. The
// cache holds the words of the programs run before in its role, each with its decoded record; a
// word equal to the word at the same index reuses that record, and any other word goes through
// the decoder and takes its place. What the device runs is always the decoder's record of the word.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "vorelk/exchange.hpp"

namespace vorelk_device::detail {

class InstructionCache {
 public:
  // decode_instruction of each of `words`, in order. The records stay valid until the next call.
  [[nodiscard]] std::span<const vorelk_exchange::Instruction> decode(
      std::span<const std::uint32_t> words) {
    const std::size_t known = std::min(words.size(), words_.size());
    for (std::size_t i = 0; i < known; ++i) {
      if (words_[i] != words[i]) {
        words_[i] = words[i];
        decoded_[i] = vorelk_exchange::decode_instruction(words[i]);
      }
    }
    for (std::size_t i = known; i < words.size(); ++i) {
      words_.push_back(words[i]);
      decoded_.push_back(vorelk_exchange::decode_instruction(words[i]));
    }
    return std::span<const vorelk_exchange::Instruction>(decoded_).first(words.size());
  }

 private:
  std::vector<std::uint32_t> words_;                   // by index in the program
  std::vector<vorelk_exchange::Instruction> decoded_;  // decode_instruction of each of words_
};

}  // namespace vorelk_device::detail
