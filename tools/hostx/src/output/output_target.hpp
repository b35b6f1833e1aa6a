#pragma once

// Where a result named on the command line goes: standard output, a device or FIFO, or a
// regular file replaced whole.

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

}  // namespace hostx
