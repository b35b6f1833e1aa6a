#pragma once

// The error of the virtual device: why a run stopped, and where.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace vorelk_device {

// Which phase of a run a transfer belongs to, and its index in the layout's list of that phase.
enum class Phase : std::uint8_t { Input, Output };

struct TransferRef {
  Phase phase = Phase::Input;
  std::uint64_t index = 0;  // into HostLayout::inputs or HostLayout::outputs

  friend bool operator==(const TransferRef&, const TransferRef&) = default;
};

// The error of every fallible operation of the virtual device. `detail` says what went wrong in
// one line; the location fields are set where they apply.
struct DeviceError {
  enum class Kind : std::uint8_t {
    UnknownInstruction,         // a word that decodes to no instruction of the programs
    SendDirection,              // a send towards anything but the host
    SendPastTileMemory,         // a send that reads past the end of tile memory
    PacketWordsPastTileMemory,  // packet words that do not fit in tile memory where placed
    HeaderRefused,              // a header pair the decoder refuses
    PacketDataShort,            // the program ended before a packet's announced data
    PairIncomplete,             // the program ended after the first word of a pair
    HostRangeOutside,           // a packet's host range outside host memory
    TileOutOfRange,             // a tile above the device's highest tile
    Assembly,                   // the runtime refused to assemble a transfer's program
    LayoutMismatch,             // the layout or initial buffers do not fit the graph or device
  };

  Kind kind = Kind::UnknownInstruction;
  std::optional<TransferRef> transfer;
  std::optional<std::uint16_t> tile;               // the tile the fault concerns
  std::optional<std::uint64_t> instruction_index;  // into the program's instruction words
  std::string detail;

  // "input transfer 3, tile 5, instruction 12: send of 64 words from 0xfffc0 passes the end of
  // tile memory"; the location parts that are not set are left out.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const DeviceError&, const DeviceError&) = default;
};

std::ostream& operator<<(std::ostream& out, const DeviceError& error);

}  // namespace vorelk_device
