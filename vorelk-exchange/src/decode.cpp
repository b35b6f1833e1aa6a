/*
 * Turns 32-bit instruction words and two-word host packet headers back into records, and renders
 * those records as one line of text. Instruction decoding cannot fail, since a word that matches
 * no format becomes an UnknownInstruction, while header decoding returns a host packet error for
 * fields that contradict each other. The text functions take decoded records and print them
 * without checking them again. The instruction encoder also calls the instruction decoder, so a
 * change in what counts as unknown changes which records can be encoded.
 */
#include "vorelk/exchange/decode.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorelk/exchange/record_fields.hpp"

namespace vorelk_exchange {
namespace {

// The tile of a header's word0, which names `max_tile` and below.
std::uint16_t route_tile(std::uint32_t word0, std::uint16_t max_tile) {
  // The AND works as a range limit only while `max_tile` is one less than a power of two: 2047
  // keeps the low 11 bits of the field, 4095 the low 12.
  return static_cast<std::uint16_t>(ROUTE_TILE.read(word0) & max_tile);
}

// ---- Text --------------------------------------------------------------------------------

void append_decimal(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits
  // and its error code need not be read.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_hex(std::string& out, std::uint64_t value) {
  // 64 bits fill at most 16 hex digits. Leading zeros are not written, so 0 becomes "0x0".
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  out.append("0x").append(digits, end);
}

// "<count> <noun>", or "<count> <noun>s" for any count but 1.
void append_count(std::string& out, std::uint64_t count, std::string_view noun) {
  append_decimal(out, count);
  out.append(" ").append(noun);
  if (count != 1) {
    out.append("s");
  }
}

// The name of a fixed word in a listing ("after-coordinator-mux"), empty for a value that is none.
std::string fixed_word_name(FixedWord word) {
  for (const auto& [value, name] : enumerator_names(std::type_identity<FixedWord>{})) {
    if (value == word) {
      return text_spelling(name);
    }
  }
  return {};
}

// Visitor with one overload per instruction record. It appends to a string owned by the caller,
// which must outlive it.
struct InstructionFormatter {
  std::string& out;

  void operator()(const SendInstruction& send) const {
    out.append("send ");
    // Widening before the addition keeps the largest field value from wrapping to 0; a stored 3
    // prints as "4 words".
    append_count(out, std::uint64_t{send.count_minus_one} + 1, "word");
    out.append(" from word ");
    append_hex(out, send.base_word);
    out.append(" towards ");
    append_decimal(out, send.direction);
  }
  void operator()(const PutSpecialFromM8Instruction& put) const {
    out.append("put m8 into special register ");
    append_decimal(out, put.special_register);
  }
  void operator()(const SetImmediateInstruction& set) const {
    out.append("set m");
    append_decimal(out, set.general_register);
    out.append(" to ");
    append_hex(out, set.immediate);
  }
  void operator()(const SansInstruction& sans) const {
    out.append("sans ");
    append_decimal(out, sans.selector);
  }
  void operator()(const DelayInstruction& delay) const {
    out.append("delay ");
    append_count(out, delay.cycles, "cycle");
  }
  void operator()(const FixedInstruction& fixed) const {
    out.append("fixed ");
    if (const std::string name = fixed_word_name(fixed.word); !name.empty()) {
      out.append(name).append(" ");
    }
    append_hex(out, std::to_underlying(fixed.word));
  }
  void operator()(const UnknownInstruction& unknown) const {
    out.append("unknown ");
    append_hex(out, unknown.word);
  }
};

}  // namespace

// The first match wins. Fixed words are compared whole and come first, so one that also fits an
// opcode mask below is still reported as fixed.
Instruction decode_instruction(std::uint32_t word) {
  for (const FixedWord fixed : FIXED_WORDS) {
    if (word == std::to_underlying(fixed)) {
      return FixedInstruction{fixed};
    }
  }
  if ((word & SEND_OPCODE_MASK) == SEND_OPCODE) {
    return SendInstruction{
        .count_minus_one = SEND_COUNT_MINUS_ONE.read(word),
        .base_word = SEND_BASE_WORD.read(word),
        .direction = SEND_DIRECTION.read(word),
    };
  }
  if ((word & PUT_SPECIAL_FROM_M8_OPCODE_MASK) == PUT_SPECIAL_FROM_M8_OPCODE) {
    return PutSpecialFromM8Instruction{static_cast<std::uint8_t>(PUT_SPECIAL_REGISTER.read(word))};
  }
  if ((word & SETZI_OPCODE_MASK) == SETZI_OPCODE) {
    return SetImmediateInstruction{
        .general_register = static_cast<std::uint8_t>(SETZI_REGISTER.read(word)),
        .immediate = SETZI_IMMEDIATE.read(word),
    };
  }
  if ((word & SANS_OPCODE_MASK) == SANS_OPCODE) {
    return SansInstruction{static_cast<std::uint8_t>(SANS_SELECTOR.read(word))};
  }
  if ((word & DELAY_OPCODE_MASK) == DELAY_OPCODE) {
    return DelayInstruction{DELAY_CYCLES.read(word)};
  }
  // Keeps the whole word, so that encoding the record gives back the same bits.
  return UnknownInstruction{word};
}

std::expected<DecodedHostPacketHeader, ExchangeError> decode_host_packet_header(
    HostPacketHeader header) {
  const std::uint32_t word0 = header.word0;
  const std::uint32_t word1 = header.word1;

  DecodedHostPacketHeader decoded{};
  decoded.size = static_cast<HostPacketSize>(HOST_PACKET_SIZE_CLASS.read(word0));
  if ((word0 & HOST_READ_FIXED_MASK) == HOST_READ_SHORT_OPCODE) {
    decoded.kind = HostPacketKind::HostToTile;
    decoded.physical_tile = route_tile(word0, MAX_HOST_READ_TILE);
    // Reverses proven_exchange_address: on the 32-byte grid, a field of 3 means the base plus 96.
    decoded.tile_address =
        EXCHANGE_ADDRESS_BASE + EXCHANGE_ADDRESS.read(word0) * EXCHANGE_ADDRESS_UNIT_BYTES;
  } else if ((word0 & HOST_WRITE_FIXED_MASK) == HOST_WRITE_SHORT_OPCODE) {
    decoded.kind = HostPacketKind::TileToHost;
    decoded.physical_tile = route_tile(word0, MAX_HOST_TILE);
    // The header carries no tile address in this direction, and fields_of_kind accepts only 0 here
    // when the record is encoded again.
    decoded.tile_address = 0;
  } else {
    return std::unexpected(ExchangeError::host_packet());
  }

  // word1 repeats tile bit 0; the two copies must agree.
  if (ROUTE_PARITY.read(word1) != (decoded.physical_tile & 1u)) {
    return std::unexpected(ExchangeError::host_packet());
  }

  const std::uint32_t offset_units = HOST_OFFSET_UNITS.read(word1);
  const std::uint32_t length_units = HOST_LENGTH_UNITS.read(word1);
  if (decoded.size == HostPacketSize::Short) {
    if (length_units == 0) {
      // Only a host read of no data at host offset 0 has a Short length of 0.
      if (decoded.kind != HostPacketKind::HostToTile || offset_units != 0) {
        return std::unexpected(ExchangeError::host_packet());
      }
      // The tile and tile address decoded above as a host read stay valid; only the kind changes.
      decoded.kind = HostPacketKind::ZeroByteRead;
      decoded.host_offset = 0;
      decoded.bytes = 0;
      return decoded;
    }
    // Undoes the right shift in address_length_bits. Nothing is lost, because host_packet_size
    // accepts only offsets and counts that are multiples of the unit.
    decoded.host_offset = offset_units << SHORT_UNIT_SHIFT;
    decoded.bytes = length_units << SHORT_UNIT_SHIFT;
    return decoded;
  }
  // A Long host offset is a 32-bit byte offset: word1 bit 30 set would put it at 2^32 or more.
  if (offset_units > MAX_LONG_HOST_OFFSET_UNITS) {
    return std::unexpected(ExchangeError::host_packet());
  }
  // The shift is done in 32 bits, so the limit check has to come first; a larger offset would lose
  // its top bit and name another host range.
  decoded.host_offset = offset_units << LONG_UNIT_SHIFT;
  // A full Long packet of 16 units is written with length 0.
  decoded.bytes = length_units == 0 ? LONG_PACKET_MAX_BYTES : length_units << LONG_UNIT_SHIFT;
  return decoded;
}

std::string format_instruction(const Instruction& instruction) {
  std::string out;
  std::visit(InstructionFormatter{out}, instruction);
  return out;
}

// A Short tile-to-host record with tile 5, host offset 128 and 64 bytes gives "tile-to-host short
// tile 5 host 0x80 64 bytes". A zero-byte read returns early, without size class or host range.
std::string format_header(const DecodedHostPacketHeader& header) {
  std::string out;
  switch (header.kind) {
    case HostPacketKind::HostToTile:
      out.append("host-to-tile ");
      break;
    case HostPacketKind::TileToHost:
      out.append("tile-to-host ");
      break;
    case HostPacketKind::ZeroByteRead:
      out.append("zero-byte read tile ");
      append_decimal(out, header.physical_tile);
      out.append(" to ");
      append_hex(out, header.tile_address);
      return out;
  }
  out.append(header.size == HostPacketSize::Long ? "long tile " : "short tile ");
  append_decimal(out, header.physical_tile);
  // The other direction holds a placeholder 0 here, which would read like a real address if
  // printed.
  if (header.kind == HostPacketKind::HostToTile) {
    out.append(" to ");
    append_hex(out, header.tile_address);
  }
  out.append(" host ");
  append_hex(out, header.host_offset);
  out.append(" ");
  append_count(out, header.bytes, "byte");
  return out;
}

}  // namespace vorelk_exchange
