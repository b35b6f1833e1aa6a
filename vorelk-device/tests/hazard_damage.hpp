/*
 * Reduces LayoutHazard and Damage records to one comparable value, Overwrite, so that two lists
 * can be checked with plain equality. from_hazards carries the fields across as they are, while
 * from_damage filters the report and derives direction and cause, for which it needs the layout
 * that was run. Neither sorts nor drops duplicates, so a comparison that ignores order has to
 * arrange that itself.
 */
#pragma once

// The hazards the runtime's pass finds and the PlaceOverwritten damage a device run reports, in
// the terms both share, so that the static model and the dynamic one can be compared record for
// record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "vorelk/device.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_device::test_support {

namespace rt = vorelk_runtime;

// A PlaceOverwritten damage or a hazard, in the terms both share.
struct Overwrite {
  rt::LayoutPlace place;
  // Says which memory begin and end refer to: host memory when true, tile memory otherwise.
  bool host = false;
  std::uint16_t tile = 0;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  rt::LayoutTransferRef writer;
  rt::HazardCause cause = rt::HazardCause::PacketWords;

  // Compares every field, so the same range with a different writer or cause counts as a mismatch.
  friend bool operator==(const Overwrite&, const Overwrite&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Overwrite's namespace.
// Both name tables are indexed by enumerator value and must follow the order of their enums.
inline void PrintTo(const Overwrite& o, std::ostream* out) {
  static constexpr std::array<const char*, 3> DIRECTIONS{"input", "output", "command"};
  static constexpr std::array<const char*, 3> CAUSES{"packet words", "data", "command word"};
  *out << DIRECTIONS[static_cast<std::size_t>(o.place.direction)] << " " << o.place.binding << "/"
       << o.place.region_slice << (o.host ? " host " : " tile ") << o.tile << std::hex << " 0x"
       << o.begin << "..0x" << o.end << std::dec << " by "
       << (o.writer.phase == rt::LayoutTransferRef::Phase::Input ? "input " : "output ")
       << o.writer.index << " " << CAUSES[static_cast<std::size_t>(o.cause)];
}

inline std::vector<Overwrite> from_hazards(const std::vector<rt::LayoutHazard>& hazards) {
  std::vector<Overwrite> found;
  for (const rt::LayoutHazard& h : hazards) {
    found.push_back(Overwrite{h.place, h.memory == rt::LayoutHazard::Memory::Host, h.tile, h.begin,
                              h.end, h.writer, h.cause});
  }
  return found;
}

inline std::vector<Overwrite> from_damage(const RunReport& report, const rt::HostLayout& layout) {
  std::vector<Overwrite> found;
  for (const Damage& d : report.damage) {
    if (d.kind != Damage::Kind::PlaceOverwritten) {
      continue;
    }
    rt::LayoutPlace place;
    switch (d.place.kind) {
      case Place::Kind::InputSlice:
        place = {rt::LayoutPlace::Direction::Input, d.place.binding, d.place.slice};
        break;
      case Place::Kind::OutputSlice:
        place = {rt::LayoutPlace::Direction::Output, d.place.binding, d.place.slice};
        break;
      case Place::Kind::CommandWord:
      // A place of kind None becomes the same value as the command word, so the two compare equal
      // from here on.
      case Place::Kind::None:
        place = {rt::LayoutPlace::Direction::Command, 0, 0};
        break;
    }
    const TransferRef writer = d.transfer.value_or(TransferRef{});
    const bool input = writer.phase == Phase::Input;
    // Packet words take precedence over the kind of transfer. The input test must precede the
    // lookup, because an output's index counts within layout.outputs and could run past the end of
    // layout.inputs.
    rt::HazardCause cause = rt::HazardCause::Data;
    if (d.cause == WriteCause::PacketWords) {
      cause = rt::HazardCause::PacketWords;
    } else if (input && layout.inputs[writer.index].direction == rt::HostDirection::CommandRead) {
      cause = rt::HazardCause::CommandWord;
    }
    found.push_back(Overwrite{place, d.memory == Damage::Memory::Host, d.tile, d.begin, d.end,
                              rt::LayoutTransferRef{input ? rt::LayoutTransferRef::Phase::Input
                                                          : rt::LayoutTransferRef::Phase::Output,
                                                    writer.index},
                              cause});
  }
  return found;
}

}  // namespace vorelk_device::test_support
