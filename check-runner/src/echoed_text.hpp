#pragma once

// Text from the command line echoed in an error line, kept to one line of readable text: the
// runner's messages quote option names and values as given, and a terminal must not take
// them for line breaks or escape sequences.

#include <cstddef>
#include <string>
#include <string_view>

namespace check_runner::detail {

// Longest option name or value, in bytes, echoed whole.
inline constexpr std::size_t ECHOED_VALUE_LIMIT = 60;

// `text` cut after ECHOED_VALUE_LIMIT bytes, between UTF-8 characters, with "..." after it.
[[nodiscard]] std::string echoed_value(std::string_view text);

// `text` with control characters (C0, DEL, C1) and bytes that are not UTF-8 escaped: \n, \r, \t,
// \xNN, and \u00NN for U+0080..U+009F.
[[nodiscard]] std::string escaped_line(std::string_view text);

}  // namespace check_runner::detail
