#pragma once

// Where a value lies in a JSON document, written for messages: `host_inputs[0].slices[2].size`,
// with a key that is not a plain name quoted, as in `host_inputs[0]["a b"]`. The document itself
// is the empty path.

#include <cstddef>
#include <string>
#include <string_view>

namespace hostx {

[[nodiscard]] std::string member_path(std::string_view object_path, std::string_view key);
[[nodiscard]] std::string element_path(std::string_view array_path, std::size_t index);

// "<path>: <message>", or the message alone for the document itself.
[[nodiscard]] std::string message_at_path(std::string_view path, std::string_view message);

}  // namespace hostx
