#pragma once

// Random arguments of the encoders, planners and assemblers, and random words near the formats
// of the decoders, biased towards the edges of every test they make.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange::test_support {

// Arguments biased towards the edges of every test that planning and assembly make: the 4-byte
// and 64-byte grids, page ends, the Short packets' reach at 0x20000000, 2^32, the highest tiles
// of each header kind, the reach of a send, and the host-read window.
class EdgeArguments {
 public:
  explicit EdgeArguments(std::uint64_t seed) : rng_(seed) {}

  std::uint32_t pick(std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng_);
  }

  std::uint16_t tile() {
    constexpr std::uint32_t EDGES[] = {0, 1, 2046, 2047, 2048, 4095, 4096, 0xFFFF};
    return static_cast<std::uint16_t>(pick(0, 3) == 0 ? EDGES[pick(0, 7)] : pick(0, 2047));
  }

  // Near one of `edges`, on the 4-byte grid most of the time.
  std::uint32_t near(std::initializer_list<std::uint32_t> edges, std::uint32_t spread) {
    const std::uint32_t edge = edges.begin()[pick(0, static_cast<std::uint32_t>(edges.size() - 1))];
    const std::uint32_t delta = pick(0, spread);
    std::uint32_t value = pick(0, 1) == 0 ? edge + delta : edge - delta;
    if (pick(0, 9) != 0) {
      value &= ~3u;
    }
    return value;
  }

  std::uint32_t tile_address() {
    return near({0, 0x50000, 0x53F00, 0xFF000, 0x100000, 0xFFFFF000}, 0x3000);
  }
  std::uint32_t host_offset() {
    const std::uint32_t offset = near({0, 0x1FFFF000, 0x20000000, 0xFFFF0000}, 0x3000);
    return pick(0, 1) == 0 ? offset : offset & ~63u;
  }
  std::uint32_t bytes() {
    switch (pick(0, 3)) {
      case 0:
        return pick(0, 80);
      case 1:
        return pick(0, 5000);
      case 2:
        return pick(0, 0x40000) & ~3u;
      default:
        return near({0x20000, 0xB0000}, 0x2000);  // many packets, up to the xreq's reach
    }
  }
  std::uint32_t packet_address() {
    switch (pick(0, 3)) {
      case 0:
        return 0x50160;
      case 1:
        return pick(0, 0x100000) & ~7u;
      case 2:
        return near({0xFFFE8, 0x100000, 0x50000}, 0x40);
      default:
        return pick(0, 0xFFFFFFFF);
    }
  }
  std::uint32_t read_address() {
    const std::uint32_t address = near({0x50000, 0x53FE0, 0x54000}, 0x40);
    return pick(0, 3) == 0 ? address : address & ~31u;
  }
  // Mostly one host-to-tile packet: up to 1024 bytes, within a page most of the time.
  std::uint32_t packet_bytes() { return pick(0, 9) == 0 ? pick(0, 1100) : 4 * pick(1, 256); }

 private:
  std::mt19937_64 rng_;
};

// Random arguments that the three header encoders accept (but for the tiles above 2047 that the
// host-read headers refuse, and the Short packets' reach), weighted towards the edges of every
// field.
class HeaderArguments {
 public:
  explicit HeaderArguments(std::uint64_t seed) : rng_(seed) {}

  std::uint16_t tile() {
    static constexpr std::uint16_t EDGES[] = {0, 1, 2046, 2047, 2048, 2049, 4094, 4095};
    if (below(4) == 0) {
      return EDGES[below(std::size(EDGES))];
    }
    return static_cast<std::uint16_t>(below(4096));
  }

  std::uint32_t tile_address() {
    static constexpr std::uint32_t EDGES[] = {0x50000, 0x50020, 0x53FC0, 0x53FE0};
    if (below(4) == 0) {
      return EDGES[below(std::size(EDGES))];
    }
    return 0x50000 + 32 * static_cast<std::uint32_t>(below(512));
  }

  // 4 to 60 bytes in 4-byte units or 64 to 1024 bytes in 64-byte units.
  std::uint32_t bytes() {
    return below(2) == 0 ? 4 * static_cast<std::uint32_t>(1 + below(15))
                         : 64 * static_cast<std::uint32_t>(1 + below(16));
  }

  // An offset on the unit of `bytes`: small, near the Short limit of 0x20000000, near 2^32,
  // or anywhere.
  std::uint32_t host_offset(std::uint32_t bytes) {
    const std::uint32_t unit = bytes <= 60 ? 4 : 64;
    std::uint32_t offset = 0;
    switch (below(4)) {
      case 0:
        offset = static_cast<std::uint32_t>(below(0x2000));
        break;
      case 1:
        offset = 0x20000000 - 0x200 + static_cast<std::uint32_t>(below(0x400));
        break;
      case 2:
        offset = 0xFFFFFFFF - static_cast<std::uint32_t>(below(0x800));
        break;
      default:
        offset = static_cast<std::uint32_t>(rng_());
        break;
    }
    return offset - offset % unit;
  }

  // A header of one of the encoders with up to three bits flipped, or a wholly random pair;
  // nullopt where the encoder refuses its arguments.
  std::optional<HostPacketHeader> header_near_encoders() {
    const std::uint16_t tile = this->tile();
    const std::uint32_t bytes = this->bytes();
    std::expected<HostPacketHeader, ExchangeError> start =
        std::unexpected(ExchangeError::host_packet());
    switch (below(4)) {
      case 0:
        start = host_to_tile_packet(tile, tile_address(), host_offset(bytes), bytes);
        break;
      case 1:
        start = tile_to_host_packet(tile, host_offset(bytes), bytes);
        break;
      case 2:
        start = zero_byte_read_packet(tile, tile_address());
        break;
      default:
        start = HostPacketHeader{word(), word()};
        break;
    }
    if (!start) {
      return std::nullopt;
    }
    HostPacketHeader header = *start;
    for (auto flips = below(4); flips > 0; --flips) {
      const auto bit = static_cast<std::uint32_t>(below(64));
      (bit < 32 ? header.word0 : header.word1) ^= 1u << (bit % 32);
    }
    return header;
  }

  std::uint64_t below(std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng_);
  }
  std::uint32_t word() { return static_cast<std::uint32_t>(rng_()); }

 private:
  std::mt19937_64 rng_;
};

// Instruction words near the formats: a word of one format with random operand bits and up to
// two bits flipped, or a wholly random word. The formats are written out here from the word
// pictures, not taken from the library.
class WordsNearFormats {
 public:
  explicit WordsNearFormats(std::uint64_t seed) : rng_(seed) {}

  std::uint32_t next() {
    const Format& format = FORMATS[pick_format_(rng_)];
    std::uint32_t word = format.opcode | (static_cast<std::uint32_t>(rng_()) & format.operand_bits);
    for (int flips = pick_flips_(rng_); flips > 0; --flips) {
      word ^= 1u << pick_bit_(rng_);
    }
    return word;
  }

 private:
  struct Format {
    std::uint32_t opcode, operand_bits;
  };
  static constexpr Format FORMATS[] = {
      {0x78000000, 0x07FFFFFF}, {0x43808000, 0x000000FF}, {0x19000000, 0x00FFFFFF},
      {0x40C00000, 0x000000FF}, {0x40A00000, 0x0007FFFF}, {0x4180000F, 0},
      {0x41800001, 0},          {0x41800000, 0},          {0x41800003, 0},
      {0x43A00000, 0},          {0x00000000, 0xFFFFFFFF},
  };

  std::mt19937_64 rng_;
  std::uniform_int_distribution<std::size_t> pick_format_{0, std::size(FORMATS) - 1};
  std::uniform_int_distribution<std::uint32_t> pick_bit_{0, 31};
  std::uniform_int_distribution<int> pick_flips_{0, 2};
};

}  // namespace vorelk_exchange::test_support
