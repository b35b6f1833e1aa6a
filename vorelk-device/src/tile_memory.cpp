#include "vorelk/device/tile_memory.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vorelk_device {

void TileMemory::fill(std::uint32_t address, std::span<std::byte> out) const {
  if (fill_.kind == TileFill::Kind::Byte) {
    std::memset(out.data(), fill_.value, out.size());
    return;
  }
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

TileMemory::Page& TileMemory::page_for_write(std::uint32_t index, std::uint32_t from,
                                             std::uint32_t to) {
  assert(index < PAGES && from <= to && to <= TILE_PAGE_BYTES);
  auto& group = groups_[index / GROUP_PAGES];
  if (group == nullptr) {
    group = std::make_unique<Group>();
  }
  auto& page = group->pages[index % GROUP_PAGES];
  if (page == nullptr) {
    // Made without clearing: bytes past the mark are never read from it.
    page = std::make_unique_for_overwrite<Page>();
    ++allocated_;
  }
  std::uint16_t& filled = group->filled[index % GROUP_PAGES];
  if (from > filled) {
    fill(index * TILE_PAGE_BYTES + filled,
         std::span<std::byte>(*page).subspan(filled, from - filled));
  }
  filled = static_cast<std::uint16_t>(std::max<std::uint32_t>(filled, to));
  return *page;
}

namespace {

// A copy that the library makes: the compiler, knowing a piece to be at most a page, would make
// it a string instruction, which measured slower for the kilobyte of a read answer.
[[gnu::noinline]] void copy_bytes(std::byte* to, const std::byte* from, std::size_t size) {
  std::memcpy(to, from, size);
}

// Calls visit(address, offset, size) for each piece of [address, address + size) that lies
// within one page, in order; `offset` is the piece's distance from `address`.
template <class Visit>
void for_each_page_piece(std::uint32_t address, std::size_t size, Visit&& visit) {
  assert(address <= TILE_MEMORY_BYTES && size <= TILE_MEMORY_BYTES - address);
  for (std::size_t done = 0; done < size;) {
    const auto at = static_cast<std::uint32_t>(address + done);
    const std::size_t piece =
        std::min<std::size_t>(size - done, TILE_PAGE_BYTES - at % TILE_PAGE_BYTES);
    visit(at, done, piece);
    done += piece;
  }
}

}  // namespace

void TileMemory::read_pieces(std::uint32_t address, std::span<std::byte> out) const {
  for_each_page_piece(
      address, out.size(), [&](std::uint32_t at, std::size_t done, std::size_t piece) {
        const StoredPage stored = find_page(at / TILE_PAGE_BYTES);
        const std::uint32_t in_page = at % TILE_PAGE_BYTES;
        // Held bytes first, then the fill from the page's mark on.
        const std::size_t held = stored.page == nullptr || in_page >= stored.filled
                                     ? 0
                                     : std::min<std::size_t>(piece, stored.filled - in_page);
        if (held != 0) {
          std::memcpy(out.data() + done, stored.page->data() + in_page, held);
        }
        fill(static_cast<std::uint32_t>(at + held), out.subspan(done + held, piece - held));
      });
}

void TileMemory::write(std::uint32_t address, std::span<const std::byte> bytes) {
  const std::uint32_t in_page = address % TILE_PAGE_BYTES;
  if (!bytes.empty() && bytes.size() <= TILE_PAGE_BYTES - in_page) {
    // Within one page, as a read answer is.
    Page& page = page_for_write(address / TILE_PAGE_BYTES, in_page,
                                in_page + static_cast<std::uint32_t>(bytes.size()));
    copy_bytes(page.data() + in_page, bytes.data(), bytes.size());
    return;
  }
  for_each_page_piece(address, bytes.size(),
                      [&](std::uint32_t at, std::size_t done, std::size_t piece) {
                        const std::uint32_t in_page = at % TILE_PAGE_BYTES;
                        Page& page = page_for_write(at / TILE_PAGE_BYTES, in_page,
                                                    in_page + static_cast<std::uint32_t>(piece));
                        copy_bytes(page.data() + in_page, bytes.data() + done, piece);
                      });
}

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
  assert(address % TILE_PAGE_BYTES + size <= TILE_PAGE_BYTES);
  if (const TileMemory* memory = find(tile); memory != nullptr) {
    return memory->view(address, size, fill_page_.data(), scratch);
  }
  if (fill_.kind == TileFill::Kind::Byte) {
    return fill_page_.data();
  }
  TileMemory(tile, fill_).read(address, scratch.first(size));
  return scratch.data();
}

std::size_t DeviceMemory::allocated_pages() const {
  std::size_t pages = 0;
  for (const auto& memory : tiles_) {
    pages += memory == nullptr ? 0 : memory->allocated_pages();
  }
  return pages;
}

}  // namespace vorelk_device
