/*
 * Stores tile memory sparsely: a page exists only once something has been written to it, and every
 * other byte is computed from the fill when read. Writes and reads are cut at page boundaries; a
 * write obtains each page through page_for_write, while a read copies from a page that exists or
 * calls fill for one that does not. DeviceMemory does the same one level up, creating a tile on
 * the first call of tile() and answering reads of absent tiles from the fill.
 */
#include "vorelk/device/tile_memory.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vorelk_device {

// Writes what untouched memory at this address reads as. The pattern depends only on tile and
// address, so a range must give the same bytes however it is split; pattern_byte therefore has to
// agree with pattern_word taken low byte first, as the shifts below lay it out.
void TileMemory::fill(std::uint32_t address, std::span<std::byte> out) const {
  if (fill_.kind == TileFill::Kind::Byte) {
    std::memset(out.data(), fill_.value, out.size());
    return;
  }
  // For 9 bytes at address 6, the first loop writes addresses 6 and 7, the second writes word 2
  // (addresses 8 to 11), and the last writes 12 to 14.
  std::size_t i = 0;
  // Whole aligned words at a time where the range allows, bytes at its ragged ends.
  for (; i < out.size() && (address + i) % 4 != 0; ++i) {
    out[i] = std::byte{pattern_byte(tile_, static_cast<std::uint32_t>(address + i))};
  }
  for (; i + 4 <= out.size(); i += 4) {
    const std::uint32_t word = pattern_word(tile_, static_cast<std::uint32_t>((address + i) / 4));
    const std::array<std::byte, 4> bytes = {
        static_cast<std::byte>(word), static_cast<std::byte>(word >> 8),
        static_cast<std::byte>(word >> 16), static_cast<std::byte>(word >> 24)};
    std::memcpy(out.data() + i, bytes.data(), bytes.size());
  }
  for (; i < out.size(); ++i) {
    out[i] = std::byte{pattern_byte(tile_, static_cast<std::uint32_t>(address + i))};
  }
}

// The caller promises to write all of [from, to) within the page. A new page gets the fill only
// outside that range, so bytes inside it are indeterminate until the caller has copied its data.
// For a page that already exists the range changes nothing.
TileMemory::Page& TileMemory::page_for_write(std::uint32_t index, std::uint32_t from,
                                             std::uint32_t to) {
  assert(index < PAGES && from <= to && to <= TILE_PAGE_BYTES);
  auto& group = groups_[index / GROUP_PAGES];
  if (group == nullptr) {
    group = std::make_unique<Group>();
  }
  auto& page = (*group)[index % GROUP_PAGES];
  if (page == nullptr) {
    // Made without clearing: every byte is filled here or written by the caller.
    page = std::make_unique_for_overwrite<Page>();
    // The fill depends on the tile address, not the offset in the page, so both calls add the
    // page's base.
    const std::uint32_t base = index * TILE_PAGE_BYTES;
    fill(base, std::span<std::byte>(*page).first(from));
    fill(base + to, std::span<std::byte>(*page).subspan(to));
    ++allocated_;
  }
  return *page;
}

namespace {

// Calls visit(address, offset, size) for each piece of [address, address + size) that lies
// within one page, in order; `offset` is the piece's distance from `address`.
template <class Visit>
void for_each_page_piece(std::uint32_t address, std::size_t size, Visit&& visit) {
  // The address is compared first so that the subtraction cannot wrap. A range may end exactly at
  // the end of memory, and an empty one visits nothing.
  assert(address <= TILE_MEMORY_BYTES && size <= TILE_MEMORY_BYTES - address);
  for (std::size_t done = 0; done < size;) {
    const auto at = static_cast<std::uint32_t>(address + done);
    // A piece ends at the page boundary or at the end of the range, whichever comes first; after
    // the first piece, each one starts on a page boundary.
    const std::size_t piece =
        std::min<std::size_t>(size - done, TILE_PAGE_BYTES - at % TILE_PAGE_BYTES);
    visit(at, done, piece);
    done += piece;
  }
}

}  // namespace

// Pages that do not exist are not created here, so reading leaves the allocated count unchanged.
void TileMemory::read_pieces(std::uint32_t address, std::span<std::byte> out) const {
  for_each_page_piece(
      address, out.size(), [&](std::uint32_t at, std::size_t done, std::size_t piece) {
        const Page* page = find_page(at / TILE_PAGE_BYTES);
        if (page == nullptr) {
          fill(at, out.subspan(done, piece));
        } else {
          std::memcpy(out.data() + done, page->data() + at % TILE_PAGE_BYTES, piece);
        }
      });
}

void TileMemory::write(std::uint32_t address, std::span<const std::byte> bytes) {
  for_each_page_piece(address, bytes.size(),
                      [&](std::uint32_t at, std::size_t done, std::size_t piece) {
                        // The range handed to page_for_write is exactly the one copied below,
                        // which is what keeps a new page free of unset bytes.
                        const std::uint32_t in_page = at % TILE_PAGE_BYTES;
                        Page& page = page_for_write(at / TILE_PAGE_BYTES, in_page,
                                                    in_page + static_cast<std::uint32_t>(piece));
                        std::memcpy(page.data() + in_page, bytes.data() + done, piece);
                      });
}

// The vector holds pointers, so growing it moves no TileMemory, and references returned earlier
// stay valid.
TileMemory& DeviceMemory::tile(std::uint16_t tile) {
  assert(tile < DEVICE_TILE_COUNT);
  if (tile >= tiles_.size()) {
    tiles_.resize(std::size_t{tile} + 1);
  }
  auto& memory = tiles_[tile];
  if (memory == nullptr) {
    memory = std::make_unique<TileMemory>(tile, fill_);
  }
  return *memory;
}

void DeviceMemory::read(std::uint16_t tile, std::uint32_t address, std::span<std::byte> out) const {
  if (const TileMemory* memory = find(tile); memory != nullptr) {
    memory->read(address, out);
  } else {
    // A tile never made reads as the fill; a throwaway memory gives it without keeping pages.
    TileMemory(tile, fill_).read(address, out);
  }
}

const std::byte* DeviceMemory::view(std::uint16_t tile, std::uint32_t address, std::size_t size,
                                    std::span<std::byte> scratch) const {
  // The result is one contiguous pointer, so the range must not cross a page boundary.
  assert(address % TILE_PAGE_BYTES + size <= TILE_PAGE_BYTES);
  if (const TileMemory* memory = find(tile); memory != nullptr) {
    return memory->view(address, size, fill_page_.data(), scratch);
  }
  // With a byte fill every address reads alike, so the start of the shared page serves for any
  // address. A pattern has to be computed, and scratch must then hold at least size bytes.
  if (fill_.kind == TileFill::Kind::Byte) {
    return fill_page_.data();
  }
  TileMemory(tile, fill_).read(address, scratch.first(size));
  return scratch.data();
}

// Moves ownership without copying pages, leaving the source's tile absent so that it reads as fill
// there. If the source never had the tile, an existing one here is dropped and reads as fill too.
void DeviceMemory::take_tile(DeviceMemory& from, std::uint16_t tile) {
  std::unique_ptr<TileMemory> taken;
  if (tile < from.tiles_.size()) {
    taken = std::move(from.tiles_[tile]);
  }
  // Nothing to take and nothing to replace, so the table need not grow.
  if (taken == nullptr && tile >= tiles_.size()) {
    return;
  }
  if (tile >= tiles_.size()) {
    tiles_.resize(std::size_t{tile} + 1);
  }
  tiles_[tile] = std::move(taken);
}

std::size_t DeviceMemory::allocated_pages() const {
  std::size_t pages = 0;
  for (const auto& memory : tiles_) {
    pages += memory == nullptr ? 0 : memory->allocated_pages();
  }
  return pages;
}

}  // namespace vorelk_device
