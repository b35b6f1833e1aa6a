#pragma once

// Where a result named on the command line goes: standard output, a device or FIFO, or a
// regular file replaced whole.

#include <cstdint>
#include <expected>
#include <span>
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

// One of several files written together: its target, as write_output_target takes it, and text.
struct OutputFile {
  std::string target;
  std::string_view text;
};

// Writes each file to its target as write_output_target does, all or none of them: first every
// file that is replaced whole is written complete beside its destination, then the targets
// written in place (a device, a FIFO, the missing file a dangling link names, "-") get their
// text, and only once all of that succeeded are the complete files renamed onto their
// destinations. A failure before the renames leaves every file that is replaced whole as it was
// and no temporary file behind; what a target written in place got before it cannot be taken
// back. (A rename that fails after others succeeded, which a folder that is writable rarely
// does, leaves those put in place.) Fails with the message of the first target that failed.
[[nodiscard]] std::expected<void, std::string> write_output_targets(
    std::span<const OutputFile> files);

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
