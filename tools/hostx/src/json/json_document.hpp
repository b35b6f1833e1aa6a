#pragma once

// The JSON input of the tool: a whole file read as text, then parsed strictly. Nesting past a
// depth limit and a key given twice in one object are refused, and a syntax error is reported
// at its line and column.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hostx {

// Deepest nesting of arrays and objects accepted; a graph needs five levels.
inline constexpr std::size_t JSON_DEPTH_LIMIT = 64;
// Largest input file read, in bytes.
inline constexpr std::size_t INPUT_SIZE_LIMIT = std::size_t{256} << 20;

struct TextPosition {
  std::size_t line;
  std::size_t column;

  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// The line and column of character `number` of `text`, both counted from 1, a newline being the
// last character of its line; the end of input counts as one character after the last.
[[nodiscard]] TextPosition position_of_character(std::string_view text, std::size_t number);

// The whole file at `path`, or "<path>: cannot read: <reason>".
[[nodiscard]] std::expected<std::string, std::string> read_text_file(const std::string& path);

// The document in `text`, read from `source` (the name messages give it). Fails with
// "<source>:<line>:<column>: <message>" for a syntax error or for nesting deeper than
// JSON_DEPTH_LIMIT, and with "<source>: <path>: duplicate key" for a key given twice.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json_document(
    std::string_view text, std::string_view source);

}  // namespace hostx
