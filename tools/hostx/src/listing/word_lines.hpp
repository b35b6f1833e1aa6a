#pragma once

// Words given on the command line decoded one line each: instruction words, or pairs of host
// packet header words.

#include <cstdint>
#include <span>
#include <string>

namespace hostx {

// One line per word: the word as 0x and eight hex digits, two spaces, format_instruction's text.
[[nodiscard]] std::string instruction_lines(std::span<const std::uint32_t> words);

struct HeaderLines {
  std::string text;
  bool all_headers;  // false when some pair is not a header
};

// One line per pair of words (an even count): both words, two spaces, then format_header's text,
// or "not a header: <the exchange error's message>" for a pair that decode_host_packet_header
// refuses.
[[nodiscard]] HeaderLines header_lines(std::span<const std::uint32_t> words);

}  // namespace hostx
