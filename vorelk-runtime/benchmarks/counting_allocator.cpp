// Replacements of every form of the global operator new and delete that count live bytes. Each
// block carries a header in front of the bytes handed out, with the size asked for and the
// distance back to the start of the block, so that every form of delete finds both.

#include "counting_allocator.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Header {
  std::size_t size;    // bytes asked for
  std::size_t offset;  // from the start of the block to the bytes handed out, and UNCOUNTED
};

// Set in a header's offset when the block was not counted, so that its delete is not either.
constexpr std::size_t UNCOUNTED = std::size_t{1} << (8 * sizeof(std::size_t) - 1);

// The alignment of the forms without one, which malloc gives.
constexpr std::size_t DEFAULT_ALIGNMENT = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// The bytes in front of the handed-out bytes of a block of default alignment: room for the
// header, and a multiple of that alignment.
constexpr std::size_t HEADER_ROOM = DEFAULT_ALIGNMENT;
static_assert(sizeof(Header) <= HEADER_ROOM);

// Relaxed loads and stores: plain moves, exact with one allocating thread; read-modify-writes
// while every thread counts.
std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};
std::atomic<vorelk_benchmarks::heap::Counting> counting{
    vorelk_benchmarks::heap::Counting::OneThread};

// Whether the block is counted.
bool count_allocation(std::size_t size) noexcept {
  using vorelk_benchmarks::heap::Counting;
  switch (counting.load(std::memory_order_relaxed)) {
    case Counting::OneThread: {
      const std::size_t now = current.load(std::memory_order_relaxed) + size;
      current.store(now, std::memory_order_relaxed);
      if (now > peak.load(std::memory_order_relaxed)) {
        peak.store(now, std::memory_order_relaxed);
      }
      return true;
    }
    case Counting::EveryThread: {
      const std::size_t now = current.fetch_add(size, std::memory_order_relaxed) + size;
      std::size_t high = peak.load(std::memory_order_relaxed);
      while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
      }
      return true;
    }
    case Counting::Off:
      return false;
  }
  return false;
}

void count_release(std::size_t size) noexcept {
  if (counting.load(std::memory_order_relaxed) == vorelk_benchmarks::heap::Counting::EveryThread) {
    current.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  current.store(current.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
}

// The handed-out bytes of a new block of `size` bytes aligned to `alignment`, or null.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t offset = std::max(alignment, HEADER_ROOM);
  if (size > SIZE_MAX - 2 * offset) {
    return nullptr;
  }
  void* block =
      alignment <= HEADER_ROOM
          ? std::malloc(offset + size)
          : std::aligned_alloc(alignment, (offset + size + alignment - 1) / alignment * alignment);
  if (block == nullptr) {
    return nullptr;
  }
  auto* bytes = static_cast<unsigned char*>(block) + offset;
  const Header header{size, count_allocation(size) ? offset : offset | UNCOUNTED};
  std::memcpy(bytes - sizeof(Header), &header, sizeof(Header));
  return bytes;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) {
    return;
  }
  auto* bytes = static_cast<unsigned char*>(pointer);
  Header header{};
  std::memcpy(&header, bytes - sizeof(Header), sizeof(Header));
  if ((header.offset & UNCOUNTED) == 0) {
    count_release(header.size);
  }
  std::free(bytes - (header.offset & ~UNCOUNTED));
}

// Allocates as operator new must: retries through the new handler, throws without one.
void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* bytes = allocate(size, alignment)) {
      return bytes;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate_or_throw(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

std::size_t aligned(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

}  // namespace

namespace vorelk_benchmarks::heap {

std::size_t current_bytes() {
  return current.load(std::memory_order_relaxed);
}

std::size_t peak_bytes() {
  return peak.load(std::memory_order_relaxed);
}

void reset_peak() {
  peak.store(current.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void set_counting(Counting mode) {
  counting.store(mode, std::memory_order_relaxed);
}

}  // namespace vorelk_benchmarks::heap

void* operator new(std::size_t size) {
  return allocate_or_throw(size, DEFAULT_ALIGNMENT);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size, DEFAULT_ALIGNMENT);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, DEFAULT_ALIGNMENT);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, DEFAULT_ALIGNMENT);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, aligned(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, aligned(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, aligned(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, aligned(alignment));
}

void operator delete(void* pointer) noexcept {
  release(pointer);
}
void operator delete[](void* pointer) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  release(pointer);
}
