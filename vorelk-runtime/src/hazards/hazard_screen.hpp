#pragma once

// A screen in linear time that proves a layout free of hazards without replaying it: when every
// write of its programs lands on bytes that no other place needs, the model would find nothing.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vorelk/exchange/transfer_shape.hpp"
#include "vorelk/runtime/layout_hazards.hpp"
#include "vorelk/runtime/layout_sources.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime::detail {

// The packet areas of a layout's programs, noted transfer by transfer in layout order: by tile,
// the bytes of packet words of the longest program that runs there.
// The measure of a to-tile program (complete, or the source half of a split one) asks of the
// transfer only whether it is a single packet that plans (is_single_host_to_tile_transfer, the
// exchange's own test), and of its tile only the tile's mux; everything else it asks is of the
// addresses. A transfer that test accepts names a tile that a host-read header can name (at most
// MAX_HOST_READ_TILE), and every such tile has a mux (every tile up to MAX_HOST_TILE has one). So
// every single-packet to-tile transfer measures alike, and the first one measured stands for the
// rest. The coordinator half of a split to-tile program asks only of the addresses: one measure
// stands for every transfer. A to-host transfer that plans as the last to-host transfer measured
// (tile_to_host_plans_alike, as the outputs of one sharded binding do) measures as it did, in
// both halves. Any other transfer, and any that fails, is measured.
class PacketAreaMeter {
 public:
  PacketAreaMeter(const HostTileAddresses& addresses, ProgramMode mode)
      : addresses_(addresses), mode_(mode) {}

  // Notes the programs of `transfer`, or gives the error of the first that does not assemble.
  // Assumes, on its inline path, a single-packet to-tile transfer after one was measured (in split
  // mode, with its coordinator half): nothing left to measure.
  [[nodiscard, gnu::always_inline]] std::expected<void, RuntimeError> note(
      const HostTransfer& transfer) {
    if (transfer.direction == HostDirection::ToTile && single_packet_ != 0 &&
        vorelk_exchange::is_single_host_to_tile_transfer(
            transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes))
        [[likely]] {
      // The coordinator's area was raised when it was measured.
      raise(transfer.physical_tile, single_packet_);
      return {};
    }
    // Assumes, likewise, a to-host transfer that plans as the last one measured: the same areas.
    if (transfer.direction == HostDirection::ToHost) {
      if (const std::uint32_t bytes = alike_to_host_bytes(transfer); bytes != 0) {
        raise(transfer.physical_tile, bytes);
        return {};
      }
    }
    return note_measured(transfer);
  }

  // The bytes of a single-packet to-tile program (in split mode, of its source half; its
  // coordinator half's were noted on the coordinator tile), once one was measured; 0 before.
  [[nodiscard]] std::uint32_t single_packet_bytes() const { return single_packet_; }

  // The bytes of the programs of a to-host transfer (in split mode, of its source half) that
  // plans as the last to-host transfer measured, so that noting it would raise its tile's area
  // to them and nothing else; 0 when none was measured or it does not plan so.
  [[nodiscard]] std::uint32_t alike_to_host_bytes(const HostTransfer& transfer) const {
    const bool alike =
        to_host_bytes_ != 0 &&
        vorelk_exchange::tile_to_host_plans_alike(
            to_host_.physical_tile, to_host_.tile_address, to_host_.host_offset, to_host_.bytes,
            transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes);
    return alike ? to_host_bytes_ : 0;
  }
  // Notes `count` such transfers on tiles `first` on, one after another, at once.
  void raise_tiles(std::uint16_t first, std::uint64_t count, std::uint32_t bytes) {
    if (count == 0) {
      return;
    }
    const std::size_t end = std::size_t{first} + static_cast<std::size_t>(count);
    if (end > areas_.size()) {
      areas_.resize(end, 0);
    }
    for (std::size_t tile = first; tile < end; ++tile) {
      areas_[tile] = std::max(areas_[tile], bytes);
    }
  }

  // By tile up to the highest tile a program runs on, 0 where none runs.
  [[nodiscard]] std::span<const std::uint32_t> areas() const { return areas_; }
  [[nodiscard]] std::vector<std::uint32_t> take_areas() && { return std::move(areas_); }

 private:
  [[gnu::noinline]] std::expected<void, RuntimeError> note_measured(const HostTransfer& transfer);
  std::expected<std::uint32_t, RuntimeError> own_program(const HostTransfer& transfer);
  void raise(std::uint16_t tile, std::uint32_t bytes) {
    if (tile >= areas_.size()) [[unlikely]] {
      areas_.resize(std::size_t{tile} + 1, 0);
    }
    areas_[tile] = std::max(areas_[tile], bytes);
  }

  HostTileAddresses addresses_;
  ProgramMode mode_;
  std::vector<std::uint32_t> areas_;
  // Bytes of a single-packet to-tile program, 0 until one is measured (in split mode, after its
  // coordinator half).
  std::uint32_t single_packet_ = 0;
  std::uint32_t coordinator_bytes_ = 0;  // of a to-tile coordinator half, 0 until measured
  // The last to-host transfer measured that plans as others may, and the bytes of its own
  // program (in split mode, of its source half; its coordinator half's were noted); 0 before.
  HostTransfer to_host_;
  std::uint32_t to_host_bytes_ = 0;
};

// The bytes of packet words of the longest program that runs on each tile, by tile up to the
// highest tile a program runs on (0 where none runs), or the error of the first program that
// does not assemble at `addresses`: every transfer noted by a PacketAreaMeter.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, RuntimeError> packet_areas(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode);

// What packet_areas gives, with every program of every transfer measured: the reference of the
// fast form in the tests.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, RuntimeError> plain_packet_areas(
    const HostLayout& layout, const HostTileAddresses& addresses, ProgramMode mode);

// Whether the layout is clear: every program's packet area and the command word lie clear of
// every place on their tile; every to-tile transfer lies inside its own region slice at the
// slice's own host offsets, and every to-host transfer is its region slice; no two input places
// (the command word included) share tile bytes; no two region slices of an output binding share
// file bytes. Then every write lands on its own place or on bytes no place needs, and the model
// finds no hazard. When it is not, the model decides.
[[nodiscard]] bool layout_is_clear(const ExecutableGraph& graph, const HostLayout& layout,
                                   const LayoutSources& sources,
                                   std::span<const std::uint32_t> areas,
                                   const HostTileAddresses& addresses);

}  // namespace vorelk_runtime::detail
