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

// The message about the value at `path` of the document read from `source`:
// "<source>: <path>: <message>", or "<source>: <message>" for the document itself.
[[nodiscard]] std::string located_message(std::string_view source, std::string_view path,
                                          std::string_view message);

}  // namespace hostx
