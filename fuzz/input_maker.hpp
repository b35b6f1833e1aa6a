#pragma once

// The inputs that the standalone driver makes from a fixed seed, so that a replay is the same on
// every run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace fuzz_support {

using Bytes = std::vector<std::uint8_t>;

// Inputs from the seed: half are random bytes of a random length, half are a corpus file with a
// few mutations (bytes overwritten, inserted or removed, a piece of another file spliced in).
class InputMaker {
 public:
  InputMaker(std::uint64_t seed, const std::vector<Bytes>& corpus, std::size_t max_length)
      : rng_(seed), corpus_(corpus), max_length_(std::max<std::size_t>(max_length, 1)) {}

  Bytes next() {
    if (corpus_.empty() || pick(0, 1) == 0) {
      Bytes input(pick(0, max_length_));
      for (auto& byte : input) {
        byte = random_byte();
      }
      return input;
    }
    Bytes input = corpus_[pick(0, corpus_.size() - 1)];
    const std::size_t mutations = pick(1, 4);
    for (std::size_t m = 0; m < mutations; ++m) {
      mutate(input);
    }
    if (input.size() > max_length_) {
      input.resize(max_length_);
    }
    return input;
  }

 private:
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
  }
  std::uint8_t random_byte() {
    // Bytes that mean something to the targets' readers more often than the rest.
    static constexpr std::uint8_t SPECIAL[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x07,
                                               0x20, 0x2d, 0x3f, 0x40, 0x7f, 0x80, 0xff};
    if (pick(0, 3) == 0) {
      return SPECIAL[pick(0, std::size(SPECIAL) - 1)];
    }
    return static_cast<std::uint8_t>(pick(0, 255));
  }

  void mutate(Bytes& input) {
    switch (pick(0, 4)) {
      case 0:
      case 1:
        if (!input.empty()) {
          input[pick(0, input.size() - 1)] = random_byte();
        }
        break;
      case 2:
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(0, input.size())),
                     random_byte());
        break;
      case 3:
        if (!input.empty()) {
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(pick(0, input.size() - 1)));
        }
        break;
      default: {
        const Bytes& other = corpus_[pick(0, corpus_.size() - 1)];
        if (other.empty()) {
          break;
        }
        const std::size_t from = pick(0, other.size() - 1);
        const std::size_t length = pick(1, other.size() - from);
        const std::size_t at = pick(0, input.size());
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                     other.begin() + static_cast<std::ptrdiff_t>(from),
                     other.begin() + static_cast<std::ptrdiff_t>(from + length));
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  const std::vector<Bytes>& corpus_;
  std::size_t max_length_;
};

}  // namespace fuzz_support
