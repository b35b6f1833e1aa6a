// Instruction words and host packet headers: every encoder against the decoder and the
// formatters, and the decoders on arbitrary words.
//
// Each input runs every encoder once with operands read from the input (biased towards the
// edges of each field), then decodes a few arbitrary instruction words and header word pairs and
// encodes what they decode to, then encodes an instruction record and a header record and
// decodes what they encode to.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "byte_reader.hpp"
#include "expected_text.hpp"
#include "fuzz_check.hpp"
#include "host_packet.hpp"
#include "instruction_words.hpp"
#include "vorelk/exchange.hpp"

namespace {

namespace ex = vorelk_exchange;
using fuzz_support::ByteReader;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
const ex::ExchangeError HOST_PACKET = ex::ExchangeError::host_packet();
const ex::ExchangeError SEND_ERROR = ex::ExchangeError::schedule(ex::SEND_OPERAND_TEXT);

// Field limits as the word layouts document them.
constexpr std::uint32_t SEND_COUNT_LIMIT = 63;      // 6 bits
constexpr std::uint32_t SEND_DIRECTION_LIMIT = 7;   // 3 bits
constexpr std::uint32_t SEND_BASE_LIMIT = 0x3FFFF;  // 18 bits
constexpr std::uint32_t SETZI_REGISTER_END = 16;    // 4 bits
constexpr std::uint32_t SETZI_IMMEDIATE_END = 1u << 20;
constexpr std::uint32_t DELAY_CYCLES_MASK = (1u << 19) - 1;
// Host packet headers: the read window, the tiles each kind names, and the host offsets a Short
// packet reaches (27 bits of 4-byte units).
constexpr std::uint32_t WINDOW_BASE = 0x50000;
constexpr std::uint32_t WINDOW_END = 0x54000;
constexpr std::uint16_t READ_TILE_LIMIT = 0x7FF;
constexpr std::uint16_t WRITE_TILE_LIMIT = 0xFFF;
constexpr std::uint64_t SHORT_OFFSET_END = std::uint64_t{1} << 29;
// The fixed words of the programs.
constexpr std::initializer_list<std::uint32_t> PROGRAM_FIXED_WORDS = {
    0x4180000F, 0x41800001, 0x41800000, 0x41800003, 0x43A00000};

// Decodes `word`, which must decode to a record of type T, and checks the record's text.
template <class T>
T decoded_as(std::uint32_t word) {
  const ex::Instruction instruction = ex::decode_instruction(word);
  FUZZ_CHECK(std::holds_alternative<T>(instruction));
  const std::string text = ex::format_instruction(instruction);
  FUZZ_CHECK(fuzz_support::is_one_line(text));
  FUZZ_CHECK(text == fuzz_support::expected_instruction_text(instruction));
  return std::get<T>(instruction);
}

// ---- Instruction encoders ------------------------------------------------------------------

void check_send(ByteReader& in) {
  const auto count = in.pick<std::uint32_t>({0, SEND_COUNT_LIMIT, SEND_COUNT_LIMIT + 1, U32_MAX});
  const auto direction = in.pick<std::uint32_t>({0, 3, SEND_DIRECTION_LIMIT, 8});
  const auto base = in.pick<std::uint32_t>({0, 0x14000, SEND_BASE_LIMIT, SEND_BASE_LIMIT + 1});
  const auto word = ex::encode_send(count, direction, base);
  const bool encodable =
      count <= SEND_COUNT_LIMIT && direction <= SEND_DIRECTION_LIMIT && base <= SEND_BASE_LIMIT;
  FUZZ_CHECK(word.has_value() == encodable);
  if (!word) {
    FUZZ_CHECK(word.error() == SEND_ERROR);
    return;
  }
  FUZZ_CHECK(
      decoded_as<ex::SendInstruction>(*word) ==
      (ex::SendInstruction{.count_minus_one = count, .base_word = base, .direction = direction}));
}

void check_setzi(ByteReader& in) {
  const auto general_register = in.pick<std::uint8_t>({0, 8, 15, 16});
  const auto immediate =
      in.pick<std::uint32_t>({0, 0x600, SETZI_IMMEDIATE_END - 1, SETZI_IMMEDIATE_END});
  const std::uint32_t word = ex::setzi_m(general_register, immediate);
  if (general_register < SETZI_REGISTER_END && immediate < SETZI_IMMEDIATE_END) {
    FUZZ_CHECK(decoded_as<ex::SetImmediateInstruction>(word) ==
               (ex::SetImmediateInstruction{general_register, immediate}));
  } else {
    // Out-of-range operands spill onto other fields: only the text of whatever it is must hold.
    const ex::Instruction instruction = ex::decode_instruction(word);
    FUZZ_CHECK(ex::format_instruction(instruction) ==
               fuzz_support::expected_instruction_text(instruction));
  }
}

void check_fixed_operand_words(ByteReader& in) {
  const std::uint8_t special = in.u8();
  FUZZ_CHECK(decoded_as<ex::PutSpecialFromM8Instruction>(ex::put_special_from_m8(special)) ==
             ex::PutSpecialFromM8Instruction{special});
  const std::uint8_t selector = in.u8();
  FUZZ_CHECK(decoded_as<ex::SansInstruction>(ex::sans(selector)) == ex::SansInstruction{selector});
  const auto cycles = in.pick<std::uint32_t>({0, 1, 72, DELAY_CYCLES_MASK, DELAY_CYCLES_MASK + 1});
  FUZZ_CHECK(decoded_as<ex::DelayInstruction>(ex::delay(cycles)) ==
             ex::DelayInstruction{cycles & DELAY_CYCLES_MASK});
}

// ---- Arbitrary instruction words -----------------------------------------------------------

// Every word decodes; whatever it decodes to gives the word back through encode_instruction and
// through the encoder of its kind, and its text is the documented line.
void check_any_word(std::uint32_t word) {
  const ex::Instruction instruction = ex::decode_instruction(word);
  const std::string text = ex::format_instruction(instruction);
  FUZZ_CHECK(fuzz_support::is_one_line(text));
  FUZZ_CHECK(text == fuzz_support::expected_instruction_text(instruction));
  const auto encoded = ex::encode_instruction(instruction);
  FUZZ_CHECK(encoded.has_value() && *encoded == word);
  if (const auto* send = std::get_if<ex::SendInstruction>(&instruction)) {
    const auto again = ex::encode_send(send->count_minus_one, send->direction, send->base_word);
    FUZZ_CHECK(again.has_value() && *again == word);
  } else if (const auto* put = std::get_if<ex::PutSpecialFromM8Instruction>(&instruction)) {
    FUZZ_CHECK(ex::put_special_from_m8(put->special_register) == word);
  } else if (const auto* set = std::get_if<ex::SetImmediateInstruction>(&instruction)) {
    FUZZ_CHECK(set->general_register < SETZI_REGISTER_END && set->immediate < SETZI_IMMEDIATE_END);
    FUZZ_CHECK(ex::setzi_m(set->general_register, set->immediate) == word);
  } else if (const auto* sans = std::get_if<ex::SansInstruction>(&instruction)) {
    FUZZ_CHECK(ex::sans(sans->selector) == word);
  } else if (const auto* delay = std::get_if<ex::DelayInstruction>(&instruction)) {
    FUZZ_CHECK(delay->cycles <= DELAY_CYCLES_MASK);
    FUZZ_CHECK(ex::delay(delay->cycles) == word);
  } else if (const auto* fixed = std::get_if<ex::FixedInstruction>(&instruction)) {
    FUZZ_CHECK(static_cast<std::uint32_t>(fixed->word) == word);
  } else {
    FUZZ_CHECK(std::get<ex::UnknownInstruction>(instruction).word == word);
  }
}

// A word near one of the formats: raw, a format's fixed bits with arbitrary operand bits, or
// a word of one of the formats with a few bits flipped.
std::uint32_t any_word(ByteReader& in) {
  struct Format {
    std::uint32_t opcode;
    std::uint32_t operand_mask;
  };
  static constexpr Format FORMATS[] = {
      {ex::SEND_OPCODE, ~ex::SEND_OPCODE_MASK},
      {ex::PUT_SPECIAL_FROM_M8_OPCODE, ~ex::PUT_SPECIAL_FROM_M8_OPCODE_MASK},
      {ex::SETZI_OPCODE, ~ex::SETZI_OPCODE_MASK},
      {ex::SANS_OPCODE, ~ex::SANS_OPCODE_MASK},
      {ex::DELAY_OPCODE, ~ex::DELAY_OPCODE_MASK},
      {0x4180000F, 0},
      {0x41800001, 0},
      {0x41800000, 0},
      {0x41800003, 0},
      {0x43A00000, 0},
  };
  const std::uint8_t mode = in.u8() % 3;
  if (mode == 0) {
    return in.u32();
  }
  const Format& format = FORMATS[in.below(std::size(FORMATS))];
  std::uint32_t word = format.opcode | (in.u32() & format.operand_mask);
  if (mode == 2) {
    for (std::uint32_t flips = in.below(3); flips > 0; --flips) {
      word ^= std::uint32_t{1} << in.below(32);
    }
  }
  return word;
}

// ---- Host packet headers -------------------------------------------------------------------

bool in_window(std::uint32_t tile_address) {
  return tile_address >= WINDOW_BASE && tile_address < WINDOW_END && tile_address % 32 == 0;
}

// A packet of `bytes` at `host_offset` fits a size class: Short (4..60 bytes in 4-byte units,
// offset below the Short reach) or Long (64..1024 bytes in 64-byte units).
std::optional<ex::HostPacketSize> size_class(std::uint32_t host_offset, std::uint32_t bytes) {
  if (bytes >= 4 && bytes <= 60 && bytes % 4 == 0 && host_offset % 4 == 0 &&
      host_offset < SHORT_OFFSET_END) {
    return ex::HostPacketSize::Short;
  }
  if (bytes >= 64 && bytes <= 1024 && bytes % 64 == 0 && host_offset % 64 == 0) {
    return ex::HostPacketSize::Long;
  }
  return std::nullopt;
}

// Decodes an encoder's header, which must give back `expected`, with its documented text.
void check_decodes_to(ex::HostPacketHeader header, const ex::DecodedHostPacketHeader& expected) {
  const auto decoded = ex::decode_host_packet_header(header);
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(*decoded == expected);
  const std::string text = ex::format_header(*decoded);
  FUZZ_CHECK(fuzz_support::is_one_line(text));
  FUZZ_CHECK(text == fuzz_support::expected_header_text(*decoded));
}

struct HeaderOperands {
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
};

HeaderOperands header_operands(ByteReader& in) {
  return {
      .tile = in.pick<std::uint16_t>({0, 1, 2, READ_TILE_LIMIT, WRITE_TILE_LIMIT, 0xFFFF}),
      .tile_address =
          in.pick<std::uint32_t>({0, WINDOW_BASE, WINDOW_END - 32, WINDOW_END, U32_MAX - 31}),
      .host_offset =
          in.pick<std::uint32_t>({0, 4096, 0x1FFFFFC0, 0x20000000, 0xFFFFF000, U32_MAX - 63}),
      .bytes = in.pick<std::uint32_t>({0, 4, 60, 64, 1024, 1088}),
  };
}

// Each encoder once; the headers it gives are returned for the arbitrary-header checks.
std::optional<ex::HostPacketHeader> check_header_encoders(ByteReader& in) {
  std::optional<ex::HostPacketHeader> some_header;
  const HeaderOperands o = header_operands(in);

  const auto read = ex::host_to_tile_packet(o.tile, o.tile_address, o.host_offset, o.bytes);
  const auto read_size = size_class(o.host_offset, o.bytes);
  FUZZ_CHECK(read.has_value() ==
             (o.tile <= READ_TILE_LIMIT && in_window(o.tile_address) && read_size.has_value()));
  if (read) {
    check_decodes_to(*read, {ex::HostPacketKind::HostToTile, *read_size, o.tile, o.tile_address,
                             o.host_offset, o.bytes});
    some_header = *read;
  } else {
    FUZZ_CHECK(read.error() == HOST_PACKET);
  }

  const auto write = ex::tile_to_host_packet(o.tile, o.host_offset, o.bytes);
  FUZZ_CHECK(write.has_value() == (o.tile <= WRITE_TILE_LIMIT && read_size.has_value()));
  if (write) {
    check_decodes_to(
        *write, {ex::HostPacketKind::TileToHost, *read_size, o.tile, 0, o.host_offset, o.bytes});
    some_header = *write;
  } else {
    FUZZ_CHECK(write.error() == HOST_PACKET);
  }

  const auto zero = ex::zero_byte_read_packet(o.tile, o.tile_address);
  FUZZ_CHECK(zero.has_value() == (o.tile <= READ_TILE_LIMIT && in_window(o.tile_address)));
  if (zero) {
    check_decodes_to(*zero, {ex::HostPacketKind::ZeroByteRead, ex::HostPacketSize::Short, o.tile,
                             o.tile_address, 0, 0});
    some_header = *zero;
  } else {
    FUZZ_CHECK(zero.error() == HOST_PACKET);
  }
  return some_header;
}

// The header that the encoder of the decoded kind makes from the decoded fields.
std::expected<ex::HostPacketHeader, ex::ExchangeError> encode_again(
    const ex::DecodedHostPacketHeader& d) {
  switch (d.kind) {
    case ex::HostPacketKind::HostToTile:
      return ex::host_to_tile_packet(d.physical_tile, d.tile_address, d.host_offset, d.bytes);
    case ex::HostPacketKind::TileToHost:
      return ex::tile_to_host_packet(d.physical_tile, d.host_offset, d.bytes);
    case ex::HostPacketKind::ZeroByteRead:
      return ex::zero_byte_read_packet(d.physical_tile, d.tile_address);
  }
  FUZZ_CHECK(false && "decoded an unknown kind");
  return std::unexpected(HOST_PACKET);
}

// Whatever the decoder accepts re-encodes to the same two words, through
// encode_host_packet_header and through the encoder of its kind; it refuses only with
// HostPacket.
void check_any_header(ex::HostPacketHeader header) {
  const auto decoded = ex::decode_host_packet_header(header);
  if (!decoded) {
    FUZZ_CHECK(decoded.error() == HOST_PACKET);
    return;
  }
  const auto again = encode_again(*decoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == header);
  const auto encoded = ex::encode_host_packet_header(*decoded);
  FUZZ_CHECK(encoded.has_value() && *encoded == header);
  const std::string text = ex::format_header(*decoded);
  FUZZ_CHECK(fuzz_support::is_one_line(text));
  FUZZ_CHECK(text == fuzz_support::expected_header_text(*decoded));
}

// A header pair near the formats: raw words, a kind's fixed bits with arbitrary field bits
// (and the tile parity made to agree or not), or an encoder's header with a few bits flipped.
ex::HostPacketHeader any_header(ByteReader& in, std::optional<ex::HostPacketHeader> encoded) {
  static constexpr std::uint32_t OPCODES[] = {ex::HOST_READ_SHORT_OPCODE, ex::HOST_READ_LONG_OPCODE,
                                              ex::HOST_WRITE_SHORT_OPCODE,
                                              ex::HOST_WRITE_LONG_OPCODE};
  const std::uint8_t mode = in.u8() % 4;
  if (mode == 0) {
    const std::uint32_t word0 = in.u32();
    return {word0, in.u32()};
  }
  if (mode == 3 && encoded) {
    ex::HostPacketHeader header = *encoded;
    for (std::uint32_t flips = in.below(3); flips > 0; --flips) {
      const std::uint32_t bit = in.below(64);
      (bit < 32 ? header.word0 : header.word1) ^= std::uint32_t{1} << (bit % 32);
    }
    return header;
  }
  const std::uint32_t opcode = OPCODES[in.below(std::size(OPCODES))];
  const bool read = (opcode & ex::HOST_READ_FIXED_MASK) == ex::HOST_READ_SHORT_OPCODE;
  const std::uint32_t fixed = read ? ex::HOST_READ_FIXED_MASK : ex::HOST_WRITE_FIXED_MASK;
  const std::uint32_t word0 = opcode | (in.u32() & ~fixed);
  std::uint32_t word1 = in.u32();
  if (in.boolean()) {
    // The parity bit (word1 bit 31) copies tile bit 0 (word0 bit 15).
    word1 = (word1 & 0x7FFFFFFF) | (((word0 >> 15) & 1) << 31);
  }
  if (in.boolean()) {
    // Small host offsets and lengths: the zero-byte read and offsets near 0.
    word1 &= 0x800000FF;
  }
  return {word0, word1};
}

// ---- Records -------------------------------------------------------------------------------

// An instruction record of any kind, with operands on both sides of their fields' limits, and
// the Schedule text that encoding it must fail with (none when its operands fit).
std::pair<ex::Instruction, std::optional<std::string_view>> instruction_record(ByteReader& in) {
  const auto refused_unless = [](bool fits, std::string_view text) {
    return fits ? std::nullopt : std::optional{text};
  };
  switch (in.below(7)) {
    case 0: {
      const ex::SendInstruction send{
          .count_minus_one = in.pick<std::uint32_t>({SEND_COUNT_LIMIT}),
          .base_word = in.pick<std::uint32_t>({SEND_BASE_LIMIT}),
          .direction = in.pick<std::uint32_t>({SEND_DIRECTION_LIMIT}),
      };
      return {send, refused_unless(send.count_minus_one <= SEND_COUNT_LIMIT &&
                                       send.base_word <= SEND_BASE_LIMIT &&
                                       send.direction <= SEND_DIRECTION_LIMIT,
                                   ex::SEND_OPERAND_TEXT)};
    }
    case 1:
      return {ex::PutSpecialFromM8Instruction{in.u8()}, std::nullopt};
    case 2: {
      const ex::SetImmediateInstruction set{in.pick<std::uint8_t>({SETZI_REGISTER_END}),
                                            in.pick<std::uint32_t>({SETZI_IMMEDIATE_END})};
      return {set, refused_unless(set.general_register < SETZI_REGISTER_END &&
                                      set.immediate < SETZI_IMMEDIATE_END,
                                  ex::SET_IMMEDIATE_OPERAND_TEXT)};
    }
    case 3:
      return {ex::SansInstruction{in.u8()}, std::nullopt};
    case 4: {
      const ex::DelayInstruction wait{in.pick<std::uint32_t>({DELAY_CYCLES_MASK})};
      return {wait, refused_unless(wait.cycles <= DELAY_CYCLES_MASK, ex::DELAY_OPERAND_TEXT)};
    }
    case 5: {
      const auto word = in.pick<std::uint32_t>(PROGRAM_FIXED_WORDS);
      const bool fixed = std::ranges::find(PROGRAM_FIXED_WORDS, word) != PROGRAM_FIXED_WORDS.end();
      return {ex::FixedInstruction{static_cast<ex::FixedWord>(word)},
              refused_unless(fixed, ex::FIXED_WORD_TEXT)};
    }
    default: {
      // Unknown names a word that the decoder calls unknown, whatever it is near.
      const std::uint32_t word = any_word(in);
      const bool unknown =
          std::holds_alternative<ex::UnknownInstruction>(ex::decode_instruction(word));
      return {ex::UnknownInstruction{word}, refused_unless(unknown, ex::UNKNOWN_WORD_TEXT)};
    }
  }
}

// A record whose operands fit encodes, and its word decodes back to it; any other is refused
// with the Schedule error of its kind.
void check_instruction_record(ByteReader& in) {
  const auto [record, refusal] = instruction_record(in);
  const auto word = ex::encode_instruction(record);
  if (refusal) {
    FUZZ_CHECK(!word.has_value() && word.error() == ex::ExchangeError::schedule(*refusal));
    return;
  }
  FUZZ_CHECK(word.has_value());
  FUZZ_CHECK(ex::decode_instruction(*word) == record);
}

// Whether a header decodes to `record`: the tile its kind names, the read window, a size class
// that fits and is the record's, and the fields its kind fixes.
bool header_of(const ex::DecodedHostPacketHeader& record) {
  const auto size = size_class(record.host_offset, record.bytes);
  switch (record.kind) {
    case ex::HostPacketKind::HostToTile:
      return record.physical_tile <= READ_TILE_LIMIT && in_window(record.tile_address) &&
             size == record.size;
    case ex::HostPacketKind::TileToHost:
      return record.physical_tile <= WRITE_TILE_LIMIT && record.tile_address == 0 &&
             size == record.size;
    case ex::HostPacketKind::ZeroByteRead:
      return record.physical_tile <= READ_TILE_LIMIT && in_window(record.tile_address) &&
             record.size == ex::HostPacketSize::Short && record.host_offset == 0 &&
             record.bytes == 0;
  }
  return false;
}

// A header record from the encoders' operands, of any kind (or none) and either size class: it
// encodes exactly when a header decodes to it, and that header decodes back to it.
void check_header_record(ByteReader& in) {
  const HeaderOperands o = header_operands(in);
  const ex::DecodedHostPacketHeader record{
      .kind = static_cast<ex::HostPacketKind>(in.below(4)),
      .size = in.boolean() ? ex::HostPacketSize::Long : ex::HostPacketSize::Short,
      .physical_tile = o.tile,
      .tile_address = o.tile_address,
      .host_offset = o.host_offset,
      .bytes = o.bytes,
  };
  const auto header = ex::encode_host_packet_header(record);
  if (!header_of(record)) {
    FUZZ_CHECK(!header.has_value() && header.error() == HOST_PACKET);
    return;
  }
  FUZZ_CHECK(header.has_value());
  const auto decoded = ex::decode_host_packet_header(*header);
  FUZZ_CHECK(decoded.has_value() && *decoded == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  check_send(in);
  check_setzi(in);
  check_fixed_operand_words(in);
  const std::optional<ex::HostPacketHeader> encoded = check_header_encoders(in);
  for (int i = 0; i < 4; ++i) {
    check_any_word(any_word(in));
    check_any_header(any_header(in, encoded));
  }
  check_instruction_record(in);
  check_header_record(in);
  return 0;
}
