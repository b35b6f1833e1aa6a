/*
 * Turns one damage record into a single line of text. The damage kind picks the sentence, and the
 * helpers fill in which place was hit and which write did it. The report is read only for its
 * binding names, so its inputs and outputs must already be named.
 */
#include <string>

#include "text.hpp"
#include "vorelk/device/host_exchange_run.hpp"

namespace vorelk_device {

using detail::hex;

namespace {

// Binding 1, slice 3 of the inputs, named x, gives: input 'x' slice 3. A binding index past the
// results gives an unquoted ? instead of an out-of-range read.
std::string place_name(const Place& place, const RunReport& report) {
  const auto binding = [&](const std::vector<BindingResult>& results, const char* direction) {
    const std::string name =
        place.binding < results.size() ? "'" + results[place.binding].name + "'" : "?";
    return std::string(direction) + " " + name + " slice " + std::to_string(place.slice);
  };
  switch (place.kind) {
    case Place::Kind::InputSlice:
      return binding(report.inputs, "input");
    case Place::Kind::OutputSlice:
      return binding(report.outputs, "output");
    case Place::Kind::CommandWord:
      return "the command word";
    case Place::Kind::None:
      break;
  }
  return "nothing";
}

std::string cause_name(const Damage& damage) {
  // Both optionals are dereferenced below, so a record lacking either gets empty text.
  if (!damage.transfer || !damage.cause) {
    return "";
  }
  // Indexed by the numeric value of the cause: keep the entries in enumerator order, and add one
  // for each new cause.
  static constexpr const char* CAUSES[] = {"the packet words", "the read answer",
                                           "the packet data"};
  return std::string(CAUSES[static_cast<int>(*damage.cause)]) + " of " +
         (damage.transfer->phase == Phase::Input ? "input" : "output") + " transfer " +
         std::to_string(damage.transfer->index);
}

}  // namespace

std::string format_damage(const Damage& damage, const RunReport& report) {
  const std::string range =
      (damage.memory == Damage::Memory::Tile ? "tile " + std::to_string(damage.tile) + " "
                                             : std::string("host ")) +
      hex(damage.begin) + ".." + hex(damage.end);
  switch (damage.kind) {
    case Damage::Kind::PlaceOverwritten:
      return place_name(damage.place, report) + " " + range + " overwritten by " +
             cause_name(damage);
    case Damage::Kind::TileWriteOutsidePlace:
      return range + " written outside every place by " + cause_name(damage);
    // The range names no tile for host memory, so the tile is appended here.
    case Damage::Kind::HostWriteOutsidePlace:
      return range + " written outside the transfer's host range by " + cause_name(damage) +
             " from tile " + std::to_string(damage.tile);
    case Damage::Kind::BytesDiffer:
      return place_name(damage.place, report) + " " + range + ": " +
             std::to_string(damage.differing_bytes) +
             (damage.differing_bytes == 1 ? " byte differs" : " bytes differ");
  }
  return range;
}

}  // namespace vorelk_device
