#pragma once

// Text that the tool was given, quoted as a one-line message can hold it.

#include <string>
#include <string_view>

namespace hostx {

// `text` as it may stand in a one-line message: unchanged when it is short and holds only
// printable ASCII without spaces or quotes, otherwise double-quoted and escaped, and cut to
// about 60 bytes with "..." when longer.
[[nodiscard]] std::string shown_text(std::string_view text);

}  // namespace hostx
