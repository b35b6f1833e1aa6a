#pragma once

// Tile memory of the virtual device: 1 MiB per tile, byte-addressed, stored in 4 KiB pages that
// are allocated on the first write to them. A byte never written reads as the fill.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace vorelk_device {

// The bytes of one tile's memory: the reach of a send's 18-bit word address.
inline constexpr std::uint32_t TILE_MEMORY_BYTES = 0x100000;
inline constexpr std::uint32_t TILE_PAGE_BYTES = 4096;
// Physical tiles 0 to DEVICE_TILE_COUNT - 1: the 12 tile bits of a host packet header.
inline constexpr std::uint32_t DEVICE_TILE_COUNT = 4096;

// What a byte that was never written holds.
struct TileFill {
  enum class Kind : std::uint8_t {
    Byte,     // every byte is `value`
    Pattern,  // the byte at (tile, address) is pattern_byte(tile, address)
  };
  Kind kind = Kind::Byte;
  std::uint8_t value = 0;

  static constexpr TileFill zero() { return {Kind::Byte, 0}; }
  static constexpr TileFill byte(std::uint8_t value) { return {Kind::Byte, value}; }
  static constexpr TileFill pattern() { return {Kind::Pattern, 0}; }

  friend bool operator==(const TileFill&, const TileFill&) = default;
};

// The pattern word at word address `word` of `tile`: a mix of both, so that bytes of different
// tiles and addresses differ as often as random bytes would.
[[nodiscard]] constexpr std::uint32_t pattern_word(std::uint16_t tile, std::uint32_t word) {
  std::uint32_t x = (std::uint32_t{tile} << 18 | word) * 0x9E3779B1u;
  x ^= x >> 15;
  x *= 0x85EBCA77u;
  x ^= x >> 13;
  return x;
}

// Byte `address` of the pattern: tile words hold their bytes little-endian.
[[nodiscard]] constexpr std::uint8_t pattern_byte(std::uint16_t tile, std::uint32_t address) {
  return static_cast<std::uint8_t>(pattern_word(tile, address / 4) >> (8 * (address % 4)));
}

// The memory of one tile. A range of it ends at TILE_MEMORY_BYTES at most, an empty range there
// included; callers check.
class TileMemory {
  using Page = std::array<std::byte, TILE_PAGE_BYTES>;

 public:
  TileMemory(std::uint16_t tile, TileFill fill) : tile_(tile), fill_(fill) {}

  void read(std::uint32_t address, std::span<std::byte> out) const {
    if (out.empty()) {
      return;
    }
    const std::uint32_t in_page = address % TILE_PAGE_BYTES;
    if (out.size() <= TILE_PAGE_BYTES - in_page) {
      const Page* page = find_page(address / TILE_PAGE_BYTES);
      if (page != nullptr) {
        std::memcpy(out.data(), page->data() + in_page, out.size());
        return;
      }
      if (fill_.kind == TileFill::Kind::Byte) {
        std::memset(out.data(), fill_.value, out.size());
        return;
      }
    }
    read_pieces(address, out);
  }
  void write(std::uint32_t address, std::span<const std::byte> bytes);
  // The little-endian word at `address`.
  [[nodiscard]] std::uint32_t read_word(std::uint32_t address) const {
    std::array<std::byte, 4> bytes{};
    read(address, bytes);
    return std::to_integer<std::uint32_t>(bytes[0]) |
           std::to_integer<std::uint32_t>(bytes[1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[3]) << 24;
  }

  // The `size` bytes at `address`, which lie within one page: where they are stored when the page
  // was written, else the fill as `fill_page` holds it for a byte fill, else read into `scratch`.
  [[nodiscard]] const std::byte* view(std::uint32_t address, std::size_t size,
                                      const std::byte* fill_page,
                                      std::span<std::byte> scratch) const {
    const Page* page = find_page(address / TILE_PAGE_BYTES);
    if (page != nullptr) {
      return page->data() + address % TILE_PAGE_BYTES;
    }
    if (fill_.kind == TileFill::Kind::Byte) {
      return fill_page;
    }
    fill(address, scratch.first(size));
    return scratch.data();
  }

  // Whether the page holding `address` was ever written.
  [[nodiscard]] bool page_allocated(std::uint32_t address) const {
    return find_page(address / TILE_PAGE_BYTES) != nullptr;
  }
  [[nodiscard]] std::size_t allocated_pages() const { return allocated_; }

 private:
  // The page table has two levels: pages are grouped GROUP_PAGES to a group, and a group's table
  // is made with its first page, so that a tile that touches a few pages keeps a few small tables
  // rather than an entry for every page of its memory.
  static constexpr std::uint32_t GROUP_PAGES = 16;
  static constexpr std::uint32_t PAGES = TILE_MEMORY_BYTES / TILE_PAGE_BYTES;
  using Group = std::array<std::unique_ptr<Page>, GROUP_PAGES>;

  // Page `index` of the tile, or nullptr when it was never written. An empty range at the end of
  // tile memory starts in page PAGES, past the table: no page is there.
  [[nodiscard]] const Page* find_page(std::uint32_t index) const {
    if (index >= PAGES) {
      return nullptr;
    }
    const Group* group = groups_[index / GROUP_PAGES].get();
    return group == nullptr ? nullptr : (*group)[index % GROUP_PAGES].get();
  }
  void read_pieces(std::uint32_t address, std::span<std::byte> out) const;
  void fill(std::uint32_t address, std::span<std::byte> out) const;
  // Page `index`, made when first written: bytes [from, to) of it are about to be written, and
  // the rest of a new page is filled.
  Page& page_for_write(std::uint32_t index, std::uint32_t from, std::uint32_t to);

  std::uint16_t tile_;
  TileFill fill_;
  std::size_t allocated_ = 0;
  std::array<std::unique_ptr<Group>, PAGES / GROUP_PAGES> groups_;
};

// The memories of every tile of the device, each made on first use.
class DeviceMemory {
 public:
  explicit DeviceMemory(TileFill fill) : fill_(fill) { fill_page_.fill(std::byte{fill.value}); }

  // The memory of `tile` (< DEVICE_TILE_COUNT), made when first asked for.
  [[nodiscard]] TileMemory& tile(std::uint16_t tile);
  // The memory of `tile`, or nullptr when nothing ever made it; its bytes are then the fill.
  [[nodiscard]] const TileMemory* find(std::uint16_t tile) const {
    return tile < tiles_.size() ? tiles_[tile].get() : nullptr;
  }
  // Reads bytes of any tile, made or not.
  void read(std::uint16_t tile, std::uint32_t address, std::span<std::byte> out) const;
  // The `size` bytes at `address` of any tile, which lie within one page, as TileMemory::view
  // gives them.
  [[nodiscard]] const std::byte* view(std::uint16_t tile, std::uint32_t address, std::size_t size,
                                      std::span<std::byte> scratch) const;

  // Moves the memory of `tile` out of `from`, which is left as if it never made it, in place of
  // this one's: a run cut into pieces lends each piece the tiles it writes and takes them back.
  // Both must have the same fill.
  void take_tile(DeviceMemory& from, std::uint16_t tile);

  [[nodiscard]] TileFill fill() const { return fill_; }
  // Tile pages written so far, over all tiles.
  [[nodiscard]] std::size_t allocated_pages() const;

 private:
  TileFill fill_;
  std::vector<std::unique_ptr<TileMemory>> tiles_;      // by tile, up to the highest tile made
  std::array<std::byte, TILE_PAGE_BYTES> fill_page_{};  // every byte the fill's value
};

}  // namespace vorelk_device
