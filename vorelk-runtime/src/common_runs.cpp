#include "common_runs.hpp"

#include <algorithm>
#include <utility>

#include "vorelk/exchange.hpp"

namespace vorelk_runtime::detail {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

// Such an input touches one page or two and is one packet in each, and both pass every test of
// planning as they stand. Every record is appended only after checking that its sequence has
// room, so the loop makes no call and keeps both sequences' ends in registers; a slice that finds
// no room for its second pair takes its first back and is left to the caller.
template <bool IN_WINDOW>
std::size_t lay_out_short_inputs(std::span<const RegionSlice> regions, std::uint64_t page_base,
                                 std::uint64_t file_base, std::vector<HostSlice>& slice_sequence,
                                 std::vector<HostTransfer>& transfer_sequence) {
  namespace ex = vorelk_exchange;
  // Held in locals while they grow: the compiler cannot tell the two callers' vectors apart,
  // and would reload each end after every store to the other.
  std::vector<HostSlice> slices = std::move(slice_sequence);
  std::vector<HostTransfer> transfers = std::move(transfer_sequence);
  constexpr std::uint32_t WINDOW_BYTES = ex::EXCHANGE_ADDRESS_END - ex::EXCHANGE_ADDRESS_BASE;
  const auto has_room = [&slices, &transfers] {
    return slices.size() != slices.capacity() && transfers.size() != transfers.capacity();
  };
  const RegionSlice* next = regions.data();
  for (const RegionSlice* const end = next + regions.size(); next != end; ++next) {
    const RegionSlice& region = *next;
    const auto host_offset = static_cast<std::uint32_t>(page_base + region.file_offset);
    const std::uint64_t file_offset = file_base + region.file_offset;
    const auto bytes = static_cast<std::uint32_t>(region.size);
    // Below the window base the difference wraps far above the window.
    if (!IN_WINDOW && (region.size - 1 >= ex::HOST_TO_TILE_LONG_MAX_BYTES ||
                       (host_offset | bytes) % ex::LONG_PACKET_UNIT_BYTES != 0 ||
                       region.tile > ex::MAX_HOST_READ_TILE ||
                       region.tile_address % ex::EXCHANGE_ADDRESS_UNIT_BYTES != 0 ||
                       region.tile_address - ex::EXCHANGE_ADDRESS_BASE > WINDOW_BYTES - bytes))
        [[unlikely]] {
      break;
    }
    if (!has_room()) [[unlikely]] {
      break;
    }
    const auto tile = static_cast<std::uint16_t>(region.tile);
    const std::uint32_t page = host_offset / HOST_PAGE_BYTES;
    const std::uint32_t page_offset = host_offset % HOST_PAGE_BYTES;
    const std::uint32_t first = std::min(bytes, HOST_PAGE_BYTES - page_offset);
    slices.push_back(HostSlice{page, page_offset, file_offset, first});
    transfers.push_back(
        HostTransfer{HostDirection::ToTile, tile, region.tile_address, host_offset, first});
    if (first != bytes) {
      if (!has_room()) [[unlikely]] {
        slices.pop_back();
        transfers.pop_back();
        break;
      }
      slices.push_back(HostSlice{page + 1, 0, file_offset + first, bytes - first});
      transfers.push_back(HostTransfer{HostDirection::ToTile, tile, region.tile_address + first,
                                       host_offset + first, bytes - first});
    }
  }
  slice_sequence = std::move(slices);
  transfer_sequence = std::move(transfers);
  return static_cast<std::size_t>(next - regions.data());
}

// Such an output is one transfer, proven by its shape. Made like lay_out_short_inputs, for the
// same reasons; an output that finds no room for all its host slices takes them back.
std::size_t lay_out_long_outputs(std::span<const RegionSlice> regions, std::uint64_t page_base,
                                 std::uint64_t file_base, std::vector<HostSlice>& slice_sequence,
                                 std::vector<HostTransfer>& transfer_sequence) {
  std::vector<HostSlice> slices = std::move(slice_sequence);
  std::vector<HostTransfer> transfers = std::move(transfer_sequence);
  const RegionSlice* next = regions.data();
  for (const RegionSlice* const end = next + regions.size(); next != end; ++next) {
    const RegionSlice& region = *next;
    const auto host_offset = static_cast<std::uint32_t>(page_base + region.file_offset);
    const auto bytes = static_cast<std::uint32_t>(region.size);
    if (region.tile > vorelk_exchange::MAX_HOST_TILE ||
        !vorelk_exchange::tile_to_host_long_only(static_cast<std::uint16_t>(region.tile),
                                                 region.tile_address, host_offset, bytes) ||
        transfers.size() == transfers.capacity()) [[unlikely]] {
      break;
    }
    const std::size_t slices_before = slices.size();
    std::uint32_t page = host_offset / HOST_PAGE_BYTES;
    std::uint32_t page_offset = host_offset % HOST_PAGE_BYTES;
    std::uint64_t file_offset = file_base + region.file_offset;
    std::uint32_t left = bytes;
    while (left != 0 && slices.size() != slices.capacity()) {
      const std::uint32_t count = std::min(left, HOST_PAGE_BYTES - page_offset);
      slices.push_back(HostSlice{page, page_offset, file_offset, count});
      ++page;
      page_offset = 0;
      file_offset += count;
      left -= count;
    }
    if (left != 0) [[unlikely]] {
      while (slices.size() != slices_before) {
        slices.pop_back();
      }
      break;
    }
    transfers.push_back(HostTransfer{HostDirection::ToHost, static_cast<std::uint16_t>(region.tile),
                                     region.tile_address, host_offset, bytes});
  }
  slice_sequence = std::move(slices);
  transfer_sequence = std::move(transfers);
  return static_cast<std::size_t>(next - regions.data());
}

template std::size_t lay_out_short_inputs<true>(std::span<const RegionSlice> regions,
                                                std::uint64_t page_base, std::uint64_t file_base,
                                                std::vector<HostSlice>& slice_sequence,
                                                std::vector<HostTransfer>& transfer_sequence);
template std::size_t lay_out_short_inputs<false>(std::span<const RegionSlice> regions,
                                                 std::uint64_t page_base, std::uint64_t file_base,
                                                 std::vector<HostSlice>& slice_sequence,
                                                 std::vector<HostTransfer>& transfer_sequence);

}  // namespace vorelk_runtime::detail
