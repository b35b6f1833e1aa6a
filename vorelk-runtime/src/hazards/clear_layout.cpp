#include "hazards/clear_layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "hazards/graph_warnings.hpp"
#include "hazards/hazard_screen.hpp"
#include "layout/binding_class.hpp"
#include "vorelk/exchange/format.hpp"
#include "vorelk/runtime/layout_sources.hpp"

namespace vorelk_runtime::detail {

std::optional<std::vector<GraphWarning>> plain_clear_layout_warnings(
    const ExecutableGraph& graph, const HostLayout& layout, const HostTileAddresses& addresses,
    ProgramMode mode) {
  const auto sources = layout_sources(graph, layout);
  if (!sources) {
    return std::nullopt;
  }
  const auto areas = packet_areas(layout, addresses, mode);
  if (!areas) {
    return std::nullopt;
  }
  auto warnings = graph_warnings(graph);
  if (!warnings || !layout_is_clear(graph, layout, *sources, *areas, addresses)) {
    return std::nullopt;
  }
  return *std::move(warnings);
}

namespace {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint64_t NO_BYTE = std::numeric_limits<std::uint64_t>::max();

enum class Walked : std::uint8_t {
  Clear,      // every step succeeds and the layout is clear
  Refused,    // a step fails or the layout is not clear: the plain form gives none
  Undecided,  // an assumption of the walk fails: the plain form decides
};

// What the walk keeps of the places of one tile.
struct TilePlaces {
  // The last input place: while the places come in address order, it ends highest.
  std::uint64_t last_begin = 0;
  std::uint64_t last_end = 0;
  // The first byte of the lowest place, of either direction, that ends past the packet address:
  // a place meets the packet area [p, p + area) when it ends past p and begins before p + area.
  std::uint64_t lowest = NO_BYTE;
  // Whether a single-packet to-tile program runs on the tile that the meter did not note.
  bool single_packet = false;
};

// The tile range of the command word; on no tile when the layout reads none.
struct CommandWord {
  static constexpr std::uint32_t NO_TILE = 0x10000;
  std::uint32_t tile = NO_TILE;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// A transfer's record read as two 64-bit words, for comparing it with an expected one in two
// steps: its head (direction, tile and tile address; the byte after the direction is padding
// and masked off) and its extent (host offset and bytes).
struct TransferWords {
  std::uint64_t head;
  std::uint64_t extent;
};
static_assert(std::endian::native == std::endian::little && sizeof(HostTransfer) == 16 &&
              offsetof(HostTransfer, direction) == 0 &&
              offsetof(HostTransfer, physical_tile) == 2 &&
              offsetof(HostTransfer, tile_address) == 4 &&
              offsetof(HostTransfer, host_offset) == 8 && offsetof(HostTransfer, bytes) == 12);
constexpr std::uint64_t TRANSFER_HEAD_MASK = ~std::uint64_t{0xFF00};
constexpr unsigned TRANSFER_HEAD_TILE_SHIFT = 16;
constexpr unsigned TRANSFER_HEAD_ADDRESS_SHIFT = 32;
constexpr std::uint64_t TRANSFER_HEAD_TILE_STEP = std::uint64_t{1} << TRANSFER_HEAD_TILE_SHIFT;

[[gnu::always_inline]] inline TransferWords transfer_words(const HostTransfer& transfer) {
  std::array<std::uint64_t, 2> words{};
  std::memcpy(words.data(), &transfer, sizeof(transfer));
  return TransferWords{words[0] & TRANSFER_HEAD_MASK, words[1]};
}
// The head of a to-tile transfer; `tile` fits 16 bits.
constexpr std::uint64_t transfer_head_word(std::uint32_t tile, std::uint32_t tile_address) {
  return static_cast<std::uint64_t>(HostDirection::ToTile) |
         std::uint64_t{tile} << TRANSFER_HEAD_TILE_SHIFT |
         std::uint64_t{tile_address} << TRANSFER_HEAD_ADDRESS_SHIFT;
}
// The extent of a transfer; `host_offset` and `bytes` fit 32 bits.
constexpr std::uint64_t transfer_extent_word(std::uint64_t host_offset, std::uint64_t bytes) {
  return host_offset | bytes << 32;
}

// One walk over each direction's region slices, in binding and slice order, taking each one's
// host slices and transfers as layout_sources does, measuring each transfer's programs as
// packet_areas does, finding each binding's warnings as graph_warnings does and checking what
// layout_is_clear checks; the packet areas, known only once every program is measured, are
// checked against the lowest place of each tile at the end.
class ClearLayoutWalk {
 public:
  ClearLayoutWalk(const ExecutableGraph& graph, const HostLayout& layout,
                  const HostTileAddresses& addresses, ProgramMode mode)
      : graph_(graph),
        layout_(layout),
        packet_address_(addresses.packet_address),
        command_address_(addresses.command_address),
        meter_(addresses, mode) {}

  Walked walk() {
    const auto& calls = layout_.protocol.calls;
    const std::span<const HostSlice> input_slices =
        calls.empty() ? std::span<const HostSlice>() : calls.front().inputs;
    const std::span<const HostSlice> output_slices =
        calls.empty() ? std::span<const HostSlice>() : calls.front().outputs;
    std::size_t first_input = 0;
    // With host inputs the command read comes first; without, no input transfer is left over.
    if (!graph_.host_inputs.empty()) {
      if (layout_.inputs.empty() ||
          layout_.inputs.front().direction != HostDirection::CommandRead) {
        return Walked::Refused;
      }
      const HostTransfer& read = layout_.inputs.front();
      // The screen's overlap test of sorted ranges reads an empty range apart.
      if (read.bytes == 0) {
        return Walked::Undecided;
      }
      command_ = CommandWord{read.physical_tile, command_address_,
                             std::uint64_t{command_address_} + read.bytes};
      if (!meter_.note(read)) {
        return Walked::Refused;
      }
      first_input = 1;
    }
    if (const Walked inputs =
            walk_direction<true>(graph_.host_inputs, input_slices, layout_.inputs, first_input);
        inputs != Walked::Clear) {
      return inputs;
    }
    if (const Walked outputs =
            walk_direction<false>(graph_.host_outputs, output_slices, layout_.outputs, 0);
        outputs != Walked::Clear) {
      return outputs;
    }
    const std::span<const std::uint32_t> areas = meter_.areas();
    const std::uint32_t single_packet = meter_.single_packet_bytes();
    const auto area_end = [&](std::size_t tile) {
      const std::uint32_t noted = tile < areas.size() ? areas[tile] : 0;
      const bool single = tile < tiles_.size() && tiles_[tile].single_packet;
      return std::uint64_t{packet_address_} + std::max(noted, single ? single_packet : 0);
    };
    for (std::size_t tile = 0; tile < tiles_.size(); ++tile) {
      if (tiles_[tile].lowest < area_end(tile)) {
        return Walked::Refused;
      }
    }
    if (command_.tile != CommandWord::NO_TILE && command_.begin < area_end(command_.tile) &&
        packet_address_ < command_.end) {
      return Walked::Refused;
    }
    return Walked::Clear;
  }

  std::vector<GraphWarning> take_warnings() && { return std::move(warnings_); }

 private:
  // `transfer_cursor` starts past the command read. Each input region slice takes as many
  // transfers as its bytes need, each output region slice exactly one.
  template <bool INPUT>
  [[gnu::noinline]] Walked walk_direction(std::span<const Binding> bindings,
                                          std::span<const HostSlice> slices,
                                          std::span<const HostTransfer> transfers,
                                          std::size_t transfer_cursor) {
    constexpr LayoutPlace::Direction DIRECTION =
        INPUT ? LayoutPlace::Direction::Input : LayoutPlace::Direction::Output;
    std::size_t slice_cursor = 0;
    std::uint64_t file_start = 0;  // of the binding in the direction's file
    std::uint32_t single_packet = meter_.single_packet_bytes();
    // Copies the loop keeps in registers: the calls to the meter could change any member.
    const CommandWord command = command_;
    const std::uint32_t packet_address = packet_address_;
    std::span<TilePlaces> tiles = tiles_;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      const Binding& binding = bindings[b];
      const auto index = static_cast<std::uint32_t>(b);
      const std::size_t first_warning = warnings_.size();
      std::uint64_t covered = 0;  // the highest file end so far: at the end, the binding's size
      std::uint64_t previous_begin = 0;
      const std::span<const RegionSlice> regions = binding.slices;
      for (std::size_t next = 0; next < regions.size(); ++next) {
        if constexpr (INPUT) {
          // The slices a run of short inputs takes; the steps below take the first it does not.
          // Assumes a measured single-packet program stands for the run's (as `programs` does).
          if (single_packet != 0 && vorelk_exchange::is_short_stretch_size(regions[next].size) &&
              regions[next].file_offset == covered) {
            const std::size_t stop = short_input_run(regions, next, slices, transfers, file_start,
                                                     slice_cursor, transfer_cursor, covered);
            tiles = tiles_;  // the run may have grown them
            if (stop != next) {
              previous_begin = regions[stop - 1].file_offset;
              next = stop;
              if (next == regions.size()) {
                break;
              }
            }
          }
        } else {
          // The slices a run of outputs of whole pages takes, likewise. Assumes the slice before
          // was measured, so that the meter's last to-host program can stand for the run's.
          if (regions[next].file_offset == covered && next > 0) {
            const std::size_t stop = page_output_run(regions, next, slices, transfers, file_start,
                                                     slice_cursor, transfer_cursor, covered);
            tiles = tiles_;
            if (stop != next) {
              previous_begin = regions[stop - 1].file_offset;
              next = stop;
              if (next == regions.size()) {
                break;
              }
            }
          }
        }
        const RegionSlice& region = regions[next];
        // Assumes slices in file order (so that the covered bytes and the output slices' shared
        // bytes are found in slice order, as the plain steps find them once sorted) and none
        // empty (so that overlaps are those of the sorted ranges).
        if (region.size == 0 || region.file_offset < previous_begin) [[unlikely]] {
          return Walked::Undecided;
        }
        previous_begin = region.file_offset;
        // binding_size refuses a slice whose end passes 64 bits. A start in the direction's file
        // that passes them is refused at the binding's end, where its size is added.
        const std::uint64_t file_end = region.file_offset + region.size;
        if (file_end < region.file_offset) [[unlikely]] {
          return Walked::Refused;
        }
        if (region.file_offset > covered) [[unlikely]] {
          warnings_.push_back(GraphWarning{GraphWarning::Kind::UncoveredFileBytes, DIRECTION, index,
                                           covered, region.file_offset});
        } else if (!INPUT && region.file_offset < covered) {
          // Two output slices of one binding share file bytes.
          return Walked::Refused;
        }
        covered = std::max(covered, file_end);

        // The region's host slices run on in the file from where it starts.
        const std::uint64_t start = file_start + region.file_offset;
        if (slice_cursor == slices.size()) {
          return Walked::Refused;
        }
        const HostSlice& first = slices[slice_cursor];
        // Most regions are one host slice; the loop takes it too, more slowly.
        const bool one_slice = first.file_offset == start && first.size == region.size;
        slice_cursor += one_slice ? 1 : 0;
        for (std::uint64_t taken = one_slice ? region.size : 0; taken < region.size;) {
          if (slice_cursor == slices.size()) {
            return Walked::Refused;
          }
          const HostSlice& slice = slices[slice_cursor];
          if (slice.file_offset != start + taken || slice.size > region.size - taken) {
            return Walked::Refused;
          }
          taken += slice.size;
          ++slice_cursor;
        }
        const std::uint64_t host =
            std::uint64_t{first.page} * vorelk_exchange::HOST_PAGE_BYTES + first.page_offset;
        const std::uint64_t place_begin = region.tile_address;
        const std::uint64_t place_end = place_begin + region.size;

        bool single_packets = false;  // a transfer's programs left for the tile's area
        // Assumes, as the meter does, that every single-packet to-tile program measures as the
        // first one measured: its bytes raise the tile's area at the end.
        const auto programs = [&](const HostTransfer& transfer) [[gnu::always_inline]] {
          if (transfer.direction == HostDirection::ToTile && single_packet != 0 &&
              vorelk_exchange::is_single_host_to_tile_transfer(
                  transfer.physical_tile, transfer.tile_address, transfer.host_offset,
                  transfer.bytes)) [[likely]] {
            single_packets = true;
            return true;
          }
          if (!meter_.note(transfer)) {
            return false;
          }
          single_packet = meter_.single_packet_bytes();
          return true;
        };
        if constexpr (INPUT) {
          // Its transfers, each on its tile, inside the place at the place's host offsets. Most
          // regions are one transfer, the whole place from its host range; the loop takes that
          // too, more slowly.
          if (transfer_cursor < transfers.size() && transfers[transfer_cursor].bytes == region.size)
              [[likely]] {
            const HostTransfer& transfer = transfers[transfer_cursor];
            if (transfer.physical_tile != region.tile ||
                transfer.tile_address != region.tile_address || transfer.host_offset != host ||
                !programs(transfer)) {
              return Walked::Refused;
            }
            ++transfer_cursor;
          } else {
            for (std::uint64_t taken = 0; taken < region.size;) {
              if (transfer_cursor == transfers.size()) {
                return Walked::Refused;
              }
              const HostTransfer& transfer = transfers[transfer_cursor];
              if (transfer.physical_tile != region.tile || transfer.bytes > region.size - taken ||
                  transfer.tile_address < place_begin ||
                  std::uint64_t{transfer.tile_address} + transfer.bytes > place_end ||
                  transfer.host_offset + place_begin != host + transfer.tile_address ||
                  !programs(transfer)) {
                return Walked::Refused;
              }
              taken += transfer.bytes;
              ++transfer_cursor;
            }
          }
        } else {
          // Its one transfer, the whole place from its host range.
          if (transfer_cursor == transfers.size()) {
            return Walked::Refused;
          }
          const HostTransfer& transfer = transfers[transfer_cursor];
          if (transfer.bytes != region.size || transfer.physical_tile != region.tile ||
              transfer.tile_address != region.tile_address || transfer.host_offset != host ||
              !meter_.note(transfer)) {
            return Walked::Refused;
          }
          ++transfer_cursor;
        }

        // A transfer on the region's tile was taken, so the tile fits 16 bits.
        const auto tile = static_cast<std::uint16_t>(region.tile);
        if (tile >= tiles.size()) [[unlikely]] {
          tiles_.resize(std::size_t{tile} + 1);
          tiles = tiles_;
        }
        TilePlaces& on_tile = tiles[tile];
        if constexpr (INPUT) {
          // Assumes each tile's input places in address order: then a place that starts below
          // the end of the tile's last one either overlaps it or is out of order.
          if (place_begin < on_tile.last_end) [[unlikely]] {
            return place_end > on_tile.last_begin ? Walked::Refused : Walked::Undecided;
          }
          if (tile == command.tile) [[unlikely]] {
            if (place_begin < command.end && command.begin < place_end) {
              return Walked::Refused;
            }
          }
          on_tile.last_begin = place_begin;
          on_tile.last_end = place_end;
          on_tile.single_packet = on_tile.single_packet || single_packets;
        }
        if (place_end > packet_address) {
          on_tile.lowest = std::min(on_tile.lowest, place_begin);
        }
      }
      if (covered > NO_BYTE - file_start) {
        return Walked::Refused;
      }
      file_start += covered;
      if (const auto mismatch = shape_warning(binding, DIRECTION, index, covered)) [[unlikely]] {
        warnings_.insert(warnings_.begin() + static_cast<std::ptrdiff_t>(first_warning), *mismatch);
      }
    }
    return slice_cursor == slices.size() && transfer_cursor == transfers.size() ? Walked::Clear
                                                                                : Walked::Refused;
  }

  // Takes region slices of a binding from `next` on while they are a run as the builder lays out
  // a regular binding of short inputs, and gives the first it does not take. A run's slices lie
  // on tiles one after another from the first's, at one tile address, and are of one size, a
  // short stretch (is_short_stretch_size), back to back in the file from the bytes covered and
  // in host memory from the host slice at the cursor, on the 64-byte grid; so the whole run's
  // transfers are proven single packets once (short_stretches_are_single_packets). It assumes
  // nothing of the records: one tight loop checks the host slices and transfers against the page
  // cut of each slice, a second the region slices against the progression and each place against
  // its tile's last place and the command word, each with no branch but the cut's. A slice it
  // takes is one the steps of walk_direction accept with the same moves: its host slices and
  // transfers taken, its single-packet programs left to the tile's area, its place the tile's
  // last. The first slice that fails any of the three is left to those steps.
  [[gnu::noinline]] std::size_t short_input_run(std::span<const RegionSlice> regions,
                                                std::size_t next, std::span<const HostSlice> slices,
                                                std::span<const HostTransfer> transfers,
                                                std::uint64_t file_start, std::size_t& slice_cursor,
                                                std::size_t& transfer_cursor,
                                                std::uint64_t& covered) {
    namespace ex = vorelk_exchange;
    constexpr std::uint64_t PAGE = ex::HOST_PAGE_BYTES;
    const RegionSlice& head = regions[next];
    if (slice_cursor == slices.size() || head.tile > ex::MAX_HOST_READ_TILE) {
      return next;
    }
    const HostSlice& head_slice = slices[slice_cursor];
    const std::uint64_t first_host = std::uint64_t{head_slice.page} * PAGE + head_slice.page_offset;
    const std::uint64_t size = head.size;
    const std::uint32_t address = head.tile_address;
    // Each stretch of the run ends at or below 2^32 - 1 in host memory and 2^64 - 1 in the file,
    // and its tile is one a host-read header names: the run is no longer than these allow.
    const std::uint64_t last_host = std::numeric_limits<std::uint32_t>::max() - size;
    const std::uint64_t last_file = NO_BYTE - size;
    if (first_host % ex::LONG_PACKET_UNIT_BYTES != 0 || first_host > last_host ||
        covered > last_file) {
      return next;
    }
    const std::uint64_t longest = std::min(
        {std::uint64_t{regions.size() - next}, (last_host - first_host) / size + 1,
         (last_file - covered) / size + 1, std::uint64_t{ex::MAX_HOST_READ_TILE} + 1 - head.tile});
    const std::size_t stop = next + static_cast<std::size_t>(longest);
    const auto last_tile = static_cast<std::uint32_t>(head.tile + longest - 1);
    if (!ex::short_stretches_are_single_packets(last_tile, ex::on_window_grid(address), address,
                                                address, static_cast<std::uint32_t>(size))) {
      return next;
    }

    // The host slices and transfers of the run's slices against the builder's page cut: one
    // piece, or two at the page boundary, each a host slice and a transfer. As many as the
    // longest run needs are there, or the run is cut to what is.
    const std::size_t slices_left = slices.size() - slice_cursor;
    const std::size_t transfers_left = transfers.size() - transfer_cursor;
    std::size_t checked_stop = stop;
    if (pieces_of_run(first_host, size, longest) > std::min(slices_left, transfers_left)) {
      checked_stop = next + std::min(slices_left, transfers_left) / 2;
    }
    std::size_t recorded_end = next;
    {
      const HostSlice* slice = slices.data() + slice_cursor;
      const HostTransfer* transfer = transfers.data() + transfer_cursor;
      std::uint64_t host = first_host;
      std::uint64_t start = file_start + covered;
      std::uint64_t transfer_head = transfer_head_word(head.tile, address);
      for (; recorded_end < checked_stop;
           ++recorded_end, host += size, start += size, transfer_head += TRANSFER_HEAD_TILE_STEP) {
        const std::uint64_t to_page_end = PAGE - host % PAGE;
        const bool crossing = size > to_page_end;
        const std::uint64_t first_bytes = crossing ? to_page_end : size;
        std::uint64_t differs =
            ((std::uint64_t{slice->page} * PAGE + slice->page_offset) ^ host) |
            (slice->file_offset ^ start) | (slice->size ^ first_bytes) |
            (transfer_words(*transfer).head ^ transfer_head) |
            (transfer_words(*transfer).extent ^ transfer_extent_word(host, first_bytes));
        if (crossing) {
          const std::uint64_t second_bytes = size - first_bytes;
          differs |= (slice[1].file_offset ^ (start + first_bytes)) |
                     (slice[1].size ^ second_bytes) |
                     (transfer_words(transfer[1]).head ^
                      (transfer_head + (first_bytes << TRANSFER_HEAD_ADDRESS_SHIFT))) |
                     (transfer_words(transfer[1]).extent ^
                      transfer_extent_word(host + first_bytes, second_bytes));
        }
        if (differs != 0) [[unlikely]] {
          break;
        }
        const std::size_t pieces = crossing ? 2 : 1;
        slice += pieces;
        transfer += pieces;
      }
    }

    // The region slices of those against the progression, and their places against each tile's
    // last one and the command word, taken.
    if (last_tile >= tiles_.size()) {
      tiles_.resize(std::size_t{last_tile} + 1);
    }
    const std::uint64_t end = std::uint64_t{address} + size;
    const bool past_packet_address = end > packet_address_;
    // The tile on which the run's place meets the command word, if any.
    const std::uint32_t command_tile =
        address < command_.end && command_.begin < end ? command_.tile : CommandWord::NO_TILE;
    std::size_t taken_end = next;
    TilePlaces* on_tile = &tiles_[head.tile];
    for (std::uint64_t tile = head.tile, file = covered; taken_end < recorded_end;
         ++taken_end, ++tile, ++on_tile, file += size) {
      const RegionSlice& region = regions[taken_end];
      if ((((region.tile ^ tile) | (region.tile_address ^ address) | (region.file_offset ^ file) |
            (region.size ^ size)) != 0) |
          (address < on_tile->last_end) | (tile == command_tile)) [[unlikely]] {
        break;
      }
      on_tile->last_begin = address;
      on_tile->last_end = end;
      on_tile->single_packet = true;
      if (past_packet_address) {
        on_tile->lowest = std::min<std::uint64_t>(on_tile->lowest, address);
      }
    }

    // Each slice taken has a host slice and a transfer for each page piece.
    const std::uint64_t taken = taken_end - next;
    const auto pieces = static_cast<std::size_t>(pieces_of_run(first_host, size, taken));
    slice_cursor += pieces;
    transfer_cursor += pieces;
    covered += taken * size;
    return taken_end;
  }

  // Takes output region slices of a binding from `next` on while they are a run as the builder
  // lays out a regular binding of outputs, and gives the first it does not take. A run's slices
  // lie on tiles one after another from the first's, at one tile address, and are of one size,
  // whole pages, back to back in the file from the bytes covered and in host memory from the
  // host slice at the cursor; so every transfer lies at the same place in its page, and the
  // whole run's programs plan as the last to-host transfer measured when its first does
  // (tile_to_host_plans_alike; the meter has measured it at the slice before). It assumes nothing
  // of the records: one loop checks each region slice against that progression and its host
  // slices and transfer against the page cut and the slice itself, with no branch but the
  // loop's. A slice it takes is one the steps of walk_direction accept with the same moves.
  [[gnu::noinline]] std::size_t page_output_run(std::span<const RegionSlice> regions,
                                                std::size_t next, std::span<const HostSlice> slices,
                                                std::span<const HostTransfer> transfers,
                                                std::uint64_t file_start, std::size_t& slice_cursor,
                                                std::size_t& transfer_cursor,
                                                std::uint64_t& covered) {
    namespace ex = vorelk_exchange;
    constexpr std::uint64_t PAGE = ex::HOST_PAGE_BYTES;
    const RegionSlice& head = regions[next];
    const std::uint64_t size = head.size;
    const std::uint32_t address = head.tile_address;
    if (slice_cursor == slices.size() || size == 0 || size % PAGE != 0 ||
        size > std::numeric_limits<std::uint32_t>::max() || head.tile > ex::MAX_HOST_READ_TILE) {
      return next;
    }
    const HostSlice& head_slice = slices[slice_cursor];
    const std::uint64_t first_host = std::uint64_t{head_slice.page} * PAGE + head_slice.page_offset;
    const std::uint64_t last_host = std::numeric_limits<std::uint32_t>::max() - size;
    const std::uint64_t last_file = NO_BYTE - size;
    if (first_host > last_host || covered > last_file) {
      return next;
    }
    const std::uint32_t program_bytes = meter_.alike_to_host_bytes(
        HostTransfer{HostDirection::ToHost, static_cast<std::uint16_t>(head.tile), address,
                     static_cast<std::uint32_t>(first_host), static_cast<std::uint32_t>(size)});
    if (program_bytes == 0) {
      return next;
    }
    // Every stretch lies at the first's place in its page: its page pieces are the same.
    const std::uint64_t in_page = first_host % PAGE;
    const std::uint64_t first_bytes = in_page == 0 ? PAGE : PAGE - in_page;
    const std::size_t pieces = static_cast<std::size_t>(size / PAGE) + (in_page == 0 ? 0 : 1);
    const std::uint64_t longest = std::min(
        {std::uint64_t{regions.size() - next}, (last_host - first_host) / size + 1,
         (last_file - covered) / size + 1, std::uint64_t{ex::MAX_HOST_READ_TILE} + 1 - head.tile,
         std::uint64_t{(slices.size() - slice_cursor) / pieces},
         std::uint64_t{transfers.size() - transfer_cursor}});
    const std::size_t stop = next + static_cast<std::size_t>(longest);
    if (stop == next) {
      return next;
    }
    const auto last_tile = static_cast<std::uint32_t>(head.tile + longest - 1);
    if (last_tile >= tiles_.size()) {
      tiles_.resize(std::size_t{last_tile} + 1);
    }
    const std::uint64_t end = std::uint64_t{address} + size;
    const bool past_packet_address = end > packet_address_;
    const std::uint64_t head_word = static_cast<std::uint64_t>(HostDirection::ToHost) |
                                    std::uint64_t{address} << TRANSFER_HEAD_ADDRESS_SHIFT;
    const HostSlice* slice = slices.data() + slice_cursor;
    const HostTransfer* transfer = transfers.data() + transfer_cursor;
    TilePlaces* on_tile = &tiles_[head.tile];
    std::uint64_t host = first_host;
    std::uint64_t file = covered;
    std::size_t r = next;
    for (std::uint64_t tile = head.tile; r < stop;
         ++r, ++tile, ++on_tile, ++transfer, host += size, file += size) {
      const RegionSlice& region = regions[r];
      const std::uint64_t start = file_start + file;
      std::uint64_t differs =
          (region.tile ^ tile) | (region.tile_address ^ address) | (region.file_offset ^ file) |
          (region.size ^ size) | ((std::uint64_t{slice->page} * PAGE + slice->page_offset) ^ host) |
          (transfer_words(*transfer).head ^ (head_word | tile << TRANSFER_HEAD_TILE_SHIFT)) |
          (transfer_words(*transfer).extent ^ transfer_extent_word(host, size));
      // The page cut: the first piece to its page's end, then whole pages, the rest last.
      for (std::uint64_t piece = 0, distance = 0; piece < pieces; ++piece) {
        const std::uint64_t bytes = piece == 0 ? first_bytes : std::min(PAGE, size - distance);
        differs |= (slice[piece].file_offset ^ (start + distance)) | (slice[piece].size ^ bytes);
        distance += bytes;
      }
      if (differs != 0) [[unlikely]] {
        break;
      }
      if (past_packet_address) {
        on_tile->lowest = std::min<std::uint64_t>(on_tile->lowest, address);
      }
      slice += pieces;
    }
    const std::uint64_t taken = r - next;
    meter_.raise_tiles(static_cast<std::uint16_t>(head.tile), taken, program_bytes);
    slice_cursor += static_cast<std::size_t>(taken) * pieces;
    transfer_cursor += static_cast<std::size_t>(taken);
    covered += taken * size;
    return r;
  }

  const ExecutableGraph& graph_;
  const HostLayout& layout_;
  std::uint32_t packet_address_;
  std::uint32_t command_address_;
  PacketAreaMeter meter_;
  CommandWord command_;
  std::vector<TilePlaces> tiles_;
  std::vector<GraphWarning> warnings_;
};

}  // namespace

std::optional<std::vector<GraphWarning>> clear_layout_warnings(const ExecutableGraph& graph,
                                                               const HostLayout& layout,
                                                               const HostTileAddresses& addresses,
                                                               ProgramMode mode) {
  ClearLayoutWalk walk(graph, layout, addresses, mode);
  switch (walk.walk()) {
    case Walked::Clear:
      return std::move(walk).take_warnings();
    case Walked::Refused:
      return std::nullopt;
    case Walked::Undecided:
      break;
  }
  return plain_clear_layout_warnings(graph, layout, addresses, mode);
}

}  // namespace vorelk_runtime::detail
