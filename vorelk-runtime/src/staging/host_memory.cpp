/*
 * Owns the page-aligned, zero-filled buffer that serves as host memory, sized by a page count or
 * by the highest page index of a layout. A move hands over the buffer and leaves the source empty,
 * so that one object at a time frees it.
 */
#include "vorelk/runtime/host_memory.hpp"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "vorelk/exchange.hpp"

namespace vorelk_runtime {
namespace {

constexpr std::align_val_t PAGE_ALIGNMENT{vorelk_exchange::HOST_PAGE_BYTES};

}  // namespace

std::expected<HostMemory, RuntimeError> HostMemory::with_pages(std::uint64_t page_count) {
  constexpr std::uint64_t MAX_PAGES = (std::uint64_t{1} << 40) / vorelk_exchange::HOST_PAGE_BYTES;
  if (page_count == 0) {
    return HostMemory();
  }
  // This may wrap for a huge count, but the limit below then refuses the count before the size is
  // used.
  const std::uint64_t size = page_count * vorelk_exchange::HOST_PAGE_BYTES;
  void* data = page_count <= MAX_PAGES
                   ? ::operator new(static_cast<std::size_t>(size), PAGE_ALIGNMENT, std::nothrow)
                   : nullptr;
  if (data == nullptr) {
    return std::unexpected(RuntimeError("host memory of " + std::to_string(page_count) +
                                        " pages cannot be allocated"));
  }
  std::memset(data, 0, static_cast<std::size_t>(size));
  return HostMemory(static_cast<std::byte*>(data), static_cast<std::size_t>(size));
}

// Every host offset of a layout is its page's index times HOST_PAGE_BYTES plus an offset in the
// page, so memory of standard pages matches a layout only when each of its pages is standard.
std::expected<HostMemory, RuntimeError> HostMemory::for_layout(const HostLayout& layout) {
  std::uint64_t page_count = 0;
  for (const auto& page : layout.protocol.pages) {
    if (page.size != vorelk_exchange::HOST_PAGE_BYTES) {
      return std::unexpected(RuntimeError("host page " + std::to_string(page.index) + " has size " +
                                          std::to_string(page.size) + ", not " +
                                          std::to_string(vorelk_exchange::HOST_PAGE_BYTES)));
    }
    // Page indices may have gaps and come in any order: indices 5 and 0 give 6 pages.
    page_count = std::max(page_count, std::uint64_t{page.index} + 1);
  }
  return with_pages(page_count);
}

HostMemory::HostMemory(HostMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HostMemory& HostMemory::operator=(HostMemory&& other) noexcept {
  if (this != &other) {
    // `old` takes the current buffer and frees it at the end of this block. Without the check for
    // self-assignment, an object assigned to itself would lose its buffer.
    HostMemory old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

HostMemory::~HostMemory() {
  // Null means empty or moved from. The alignment must be the one given to operator new.
  if (data_ != nullptr) {
    ::operator delete(data_, PAGE_ALIGNMENT);
  }
}

}  // namespace vorelk_runtime
