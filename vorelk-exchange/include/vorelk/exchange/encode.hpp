#pragma once

// Writing the records of decode.hpp back as words: the exact inverses of decode_instruction and
// decode_host_packet_header. Each encoder accepts exactly the records its decoder produces and
// refuses every other with an error, so that for every record r that encodes,
// decode(encode(r)) == r, and for every word or header w that decodes, encode(decode(w)) == w.

#include <cstdint>
#include <expected>
#include <string_view>

#include "vorelk/exchange/decode.hpp"
#include "vorelk/exchange/error.hpp"
#include "vorelk/exchange/host_packet_header.hpp"

namespace vorelk_exchange {

// The texts of the Schedule errors of encode_instruction besides the send operand's: a record
// whose operand does not fit its field, or that names a word of another kind.
inline constexpr std::string_view SET_IMMEDIATE_OPERAND_TEXT = "set-immediate instruction operand";
inline constexpr std::string_view DELAY_OPERAND_TEXT = "delay instruction operand";
inline constexpr std::string_view FIXED_WORD_TEXT = "fixed instruction word";
inline constexpr std::string_view UNKNOWN_WORD_TEXT = "unknown instruction of a known word";

// The word of an instruction record. A record whose operand does not fit its field fails with
// the Schedule error of its kind (SEND_OPERAND_TEXT, as encode_send gives, for a send), where an
// instruction encoder would spill or drop the operand's high bits; a fixed record whose value is
// not a FixedWord fails with FIXED_WORD_TEXT, and an unknown record whose word decodes as a known
// instruction with UNKNOWN_WORD_TEXT. Put-special-from-m8 and sans records always encode: their
// operands are as wide as their fields.
[[nodiscard]] std::expected<std::uint32_t, ExchangeError> encode_instruction(
    const Instruction& instruction);

// The header of a header record, or HostPacket when no header decodes to it: when the header
// encoder of its kind refuses its fields, when its size class is not the one its host offset and
// byte count give, when a tile-to-host record has a tile address other than 0, or when a
// zero-byte read record is not Short with host offset 0 and byte count 0.
[[nodiscard]] std::expected<HostPacketHeader, ExchangeError> encode_host_packet_header(
    const DecodedHostPacketHeader& header);

}  // namespace vorelk_exchange
