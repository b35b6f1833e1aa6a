#pragma once

// Decoded words as JSON: records with the decoder's own field names, enumerators by name and
// integers as JSON numbers, each with the line of text that the listings show for it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

#include "vorelk/exchange.hpp"

namespace hostx {

// {"kind": "TileToHost", "size": "Long", "physical_tile": 3, "tile_address": 0,
//  "host_offset": 64, "bytes": 256, "text": "tile-to-host long tile 3 host 0x40 256 bytes"}
[[nodiscard]] nlohmann::ordered_json header_to_json(
    const vorelk_exchange::DecodedHostPacketHeader& header);

// {"kind": "Send", "count_minus_one": 1, "base_word": 82008, "direction": 3}: the alternative
// without its "Instruction" suffix, then its fields; a fixed word's "word" is its name
// ("ProgramEnd"), an unknown word's the word itself.
[[nodiscard]] nlohmann::ordered_json instruction_to_json(
    const vorelk_exchange::Instruction& instruction);

// {"instructions": [{"word": W, "instruction": "<text>", "decoded": {...}}, ...]}, one per
// word: "instruction" is the text a program listing shows, as in a listing's JSON.
[[nodiscard]] nlohmann::ordered_json decoded_instructions_json(
    std::span<const std::uint32_t> words);

// {"headers": [{"words": [W0, W1], "header": {...}, "error": null}, ...]}, one per pair of words
// (an even count); a pair that is not a header has "header": null and the decoder's message as
// "error".
[[nodiscard]] nlohmann::ordered_json decoded_headers_json(std::span<const std::uint32_t> words);

}  // namespace hostx
