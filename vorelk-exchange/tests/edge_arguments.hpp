#pragma once

// Random arguments of the encoders, planners and assemblers, biased towards the edges of every
// test they make.

#include <cstdint>
#include <initializer_list>
#include <random>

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

}  // namespace vorelk_exchange::test_support
