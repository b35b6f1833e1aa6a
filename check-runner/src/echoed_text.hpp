#pragma once

// Text from the command line echoed in an error line, kept to one line of plain text: the
// runner's messages quote option names and values as given, and a terminal must not take them
// for line breaks or escape sequences. The runner's options and values are ASCII words, so
// anything else in them is shown byte by byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace check_runner::detail {

// Longest option name or value, in bytes, echoed whole.
inline constexpr std::size_t ECHOED_VALUE_LIMIT = 60;

// `text` cut after at most ECHOED_VALUE_LIMIT bytes, before a UTF-8 continuation byte never
// (so a character is not split), with "..." after it.
[[nodiscard]] std::string echoed_value(std::string_view text);

// `text` with every byte outside printable ASCII escaped: \n, \r, \t, and \xNN for the others
// (control characters, DEL and every byte of 0x80 and above).
[[nodiscard]] std::string escaped_line(std::string_view text);

}  // namespace check_runner::detail
