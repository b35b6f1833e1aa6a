#pragma once

// Text that the tool was given, shown in a message or a listing line.

#include <string>
#include <string_view>

namespace hostx {

// Longest text, in bytes, shown whole.
inline constexpr std::size_t SHOWN_TEXT_LIMIT = 60;

// `text` as it may stand in a one-line message: unchanged when it is short and holds only
// printable ASCII without spaces, quotes or backslashes; otherwise double-quoted with quotes,
// backslashes, control characters and bytes that are not UTF-8 escaped. Text longer than
// `limit` bytes (SHOWN_TEXT_LIMIT unless a message keeps longer texts whole, as a path) is cut
// there, between characters, and "..." follows the quotes.
[[nodiscard]] std::string shown_text(std::string_view text, std::size_t limit = SHOWN_TEXT_LIMIT);

// `text` double-quoted and escaped as shown_text does, whatever it holds, cut after `limit`
// bytes with "..." behind the quotes.
[[nodiscard]] std::string quoted_shown_text(std::string_view text,
                                            std::size_t limit = SHOWN_TEXT_LIMIT);

}  // namespace hostx
