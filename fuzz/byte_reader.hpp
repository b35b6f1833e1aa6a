#pragma once

// Turns the bytes of a fuzz input into the values a target needs. Integers are taken
// little-endian; once the input is exhausted every read gives 0, so any input, even an empty
// one, decodes. Picks are biased: a selector byte chooses between a raw value, a value near one
// of the target's edges, and a small value, so that edges are hit far more often than a uniform
// draw would hit them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

namespace fuzz_support {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }

  [[nodiscard]] std::uint8_t u8() { return take<std::uint8_t>(); }
  [[nodiscard]] std::uint16_t u16() { return take<std::uint16_t>(); }
  [[nodiscard]] std::uint32_t u32() { return take<std::uint32_t>(); }
  [[nodiscard]] std::uint64_t u64() { return take<std::uint64_t>(); }
  [[nodiscard]] bool boolean() { return (u8() & 1) != 0; }

  // A value in 0..count-1 (0 for a count of 0), from one byte when the count fits in one.
  [[nodiscard]] std::uint32_t below(std::uint32_t count) {
    if (count == 0) {
      return 0;
    }
    const std::uint32_t raw = count <= 0x100 ? u8() : u32();
    return raw % count;
  }

  // A value of type T chosen by a selector byte:
  //   0-2  raw: every bit from the input
  //   3-4  an edge plus a multiple of 4 from -512 to 508, which keeps 4-byte alignment
  //   5    an edge plus -128 to 127
  //   6    exactly an edge
  //   7    small: 0 to 65535
  // The sums wrap, so edges near 0 and near the top of T reach both sides.
  template <class T>
  [[nodiscard]] T pick(std::initializer_list<T> edges) {
    static_assert(std::is_unsigned_v<T>);
    const std::uint8_t selector = u8() % 8;
    if (selector <= 2 || edges.size() == 0) {
      return take<T>();
    }
    if (selector == 7) {
      return static_cast<T>(u16());
    }
    const T edge = edges.begin()[below(static_cast<std::uint32_t>(edges.size()))];
    if (selector == 6) {
      return edge;
    }
    const auto delta = static_cast<std::int8_t>(u8());
    const T step = static_cast<T>(selector == 5 ? 1 : 4);
    // Unsigned arithmetic: a negative delta wraps to the value below the edge.
    return static_cast<T>(edge + static_cast<T>(static_cast<T>(delta) * step));
  }

  // The bytes not read yet, as text; reading them all.
  [[nodiscard]] std::string_view rest() {
    const std::span<const std::uint8_t> tail = bytes_.subspan(position_);
    position_ = bytes_.size();
    return {reinterpret_cast<const char*>(tail.data()), tail.size()};
  }

 private:
  template <class T>
  T take() {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      const std::uint8_t byte = position_ < bytes_.size() ? bytes_[position_++] : 0;
      value = static_cast<T>(value | static_cast<T>(static_cast<T>(byte) << (8 * i)));
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace fuzz_support
