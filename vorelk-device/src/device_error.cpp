/*
 * Renders a DeviceError as one line of text, putting whichever of transfer, tile and instruction
 * are set in front of the detail.
 */
#include "vorelk/device/device_error.hpp"

#include <string>

namespace vorelk_device {

std::string DeviceError::message() const {
  std::string location;
  const auto add = [&](const std::string& part) {
    location += location.empty() ? part : ", " + part;
  };
  if (transfer) {
    add(std::string(transfer->phase == Phase::Input ? "input" : "output") + " transfer " +
        std::to_string(transfer->index));
  }
  if (tile) {
    add("tile " + std::to_string(*tile));
  }
  if (instruction_index) {
    add("instruction " + std::to_string(*instruction_index));
  }
  // With only tile 5 set, the text is "tile 5: " and the detail; with nothing set, the detail
  // stands alone.
  return location.empty() ? detail : location + ": " + detail;
}

std::ostream& operator<<(std::ostream& out, const DeviceError& error) {
  return out << error.message();
}

}  // namespace vorelk_device
