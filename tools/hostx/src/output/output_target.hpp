#pragma once

// Where a result named on the command line goes: standard output, a device or FIFO, or a
// regular file replaced whole.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace hostx {

// The target that names standard output.
inline constexpr std::string_view STANDARD_OUTPUT_TARGET = "-";

// Writes `text` to `target`:
//   "-"                                   standard output
//   a regular file, or a name not taken   replaced whole (output/whole_file.hpp), keeping the
//                                         permission bits of the file it replaces
//   a symbolic link                       written through: the file it names is written as that
//                                         file would be (a regular file replaced whole, a
//                                         missing one created); the link itself stays
//   anything else (a character device,    opened and written directly, never replaced
//   a FIFO)
// Fails with "cannot write <target>: <reason>" (or "cannot write standard output: <reason>").
[[nodiscard]] std::expected<void, std::string> write_output_target(const std::string& target,
                                                                   std::string_view text);

// How a target other than "-" is written, by the rules above: `path` replaced whole (a regular
// file, a name not taken, or the regular file a link ends at), or opened as it stands and written
// in place (a device, a FIFO, what a link to one names; `create` for the missing file a dangling
// link names). Fails with the errno value of a failed look.
struct TargetPlace {
  enum class Way : std::uint8_t { ReplaceWhole, InPlace };
  Way way = Way::ReplaceWhole;
  std::string path;
  bool create = false;
};
[[nodiscard]] std::expected<TargetPlace, int> target_place(const std::string& target);

// "cannot write <target>: <reason>" for the errno value `error`, "standard output" standing for
// "-". The target is named as shown_text shows it (an empty or spaced name quoted, control
// characters escaped), kept whole up to the longest file name an error line holds.
[[nodiscard]] std::string cannot_write_message(std::string_view target, int error);

}  // namespace hostx
