#pragma once

// How a host transfer is cut into packets, as the program verifier works it out on its own: it
// must not take the plan from the planner whose programs it checks.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vorelk_runtime::detail {

inline constexpr std::uint32_t CUT_PAGE_BYTES = 4096;
inline constexpr std::uint32_t CUT_LONG_UNIT_BYTES = 64;
inline constexpr std::uint32_t CUT_SHORT_MAX_BYTES = 60;
inline constexpr std::uint32_t CUT_SHORT_STEP_BYTES = 32;
// Largest packet of each direction.
inline constexpr std::uint32_t CUT_HOST_TO_TILE_MAX_BYTES = 1024;
inline constexpr std::uint32_t CUT_TILE_TO_HOST_MAX_BYTES = 256;

// One packet: its first host byte and its length.
struct CutPacket {
  std::uint64_t host_offset;
  std::uint32_t bytes;
};

// The packets of `bytes` bytes at `host_offset`, in host order. Where the host offset is a
// multiple of 64 and at least 64 bytes are left in the page, a Long packet of as many whole
// 64-byte units as fit, up to `long_max_bytes`; otherwise the rest of the page or transfer when
// it is at most 60 bytes, else 32 bytes. No packet crosses a host page.
class HostPacketCut {
 public:
  HostPacketCut(std::uint64_t host_offset, std::uint32_t bytes, std::uint32_t long_max_bytes)
      : host_offset_(host_offset), remaining_(bytes), long_max_bytes_(long_max_bytes) {}

  // The next packet, or nothing once every byte is cut.
  std::optional<CutPacket> next() {
    if (remaining_ == 0) {
      return std::nullopt;
    }
    const auto page_bytes =
        static_cast<std::uint32_t>(CUT_PAGE_BYTES - host_offset_ % CUT_PAGE_BYTES);
    const std::uint32_t available = std::min(remaining_, page_bytes);
    std::uint32_t count = CUT_SHORT_STEP_BYTES;
    if (host_offset_ % CUT_LONG_UNIT_BYTES == 0 && available >= CUT_LONG_UNIT_BYTES) {
      count = std::min(available, long_max_bytes_) / CUT_LONG_UNIT_BYTES * CUT_LONG_UNIT_BYTES;
    } else if (available <= CUT_SHORT_MAX_BYTES) {
      count = available;
    }
    const CutPacket packet{host_offset_, count};
    host_offset_ += count;
    remaining_ -= count;
    return packet;
  }

 private:
  std::uint64_t host_offset_;
  std::uint32_t remaining_;
  std::uint32_t long_max_bytes_;
};

// The number of packets of `bytes` bytes at `host_offset`.
[[nodiscard]] inline std::uint64_t count_cut_packets(std::uint64_t host_offset, std::uint32_t bytes,
                                                     std::uint32_t long_max_bytes) {
  HostPacketCut cut(host_offset, bytes, long_max_bytes);
  std::uint64_t count = 0;
  while (cut.next()) {
    ++count;
  }
  return count;
}

}  // namespace vorelk_runtime::detail
