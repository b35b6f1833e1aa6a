#include "vorelk/exchange/encode.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "instruction_words.hpp"
#include "vorelk/propagate.hpp"

namespace vorelk_exchange {
namespace {

std::unexpected<ExchangeError> refused(std::string_view text) {
  return std::unexpected(ExchangeError::schedule(text));
}

// Each record through the encoder of its format, once its operands are known to fit the fields
// that the decoder reads them from.
struct InstructionEncoder {
  std::expected<std::uint32_t, ExchangeError> operator()(const SendInstruction& send) const {
    return encode_send(send.count_minus_one, send.direction, send.base_word);
  }
  std::expected<std::uint32_t, ExchangeError> operator()(
      const PutSpecialFromM8Instruction& put) const {
    return put_special_from_m8(put.special_register);
  }
  std::expected<std::uint32_t, ExchangeError> operator()(const SetImmediateInstruction& set) const {
    if (set.general_register > SETZI_REGISTER.max() || set.immediate > SETZI_IMMEDIATE.max()) {
      return refused(SET_IMMEDIATE_OPERAND_TEXT);
    }
    return setzi_m(set.general_register, set.immediate);
  }
  std::expected<std::uint32_t, ExchangeError> operator()(const SansInstruction& selector) const {
    return sans(selector.selector);
  }
  std::expected<std::uint32_t, ExchangeError> operator()(const DelayInstruction& wait) const {
    if (wait.cycles > DELAY_CYCLES.max()) {
      return refused(DELAY_OPERAND_TEXT);
    }
    return delay(wait.cycles);
  }
  std::expected<std::uint32_t, ExchangeError> operator()(const FixedInstruction& fixed) const {
    if (std::ranges::find(FIXED_WORDS, fixed.word) == std::ranges::end(FIXED_WORDS)) {
      return refused(FIXED_WORD_TEXT);
    }
    return std::to_underlying(fixed.word);
  }
  // Unknown is what the decoder makes of a word that no format claims.
  std::expected<std::uint32_t, ExchangeError> operator()(const UnknownInstruction& unknown) const {
    if (!std::holds_alternative<UnknownInstruction>(decode_instruction(unknown.word))) {
      return refused(UNKNOWN_WORD_TEXT);
    }
    return unknown.word;
  }
};

// The fields that the header encoder of the record's kind does not take must hold what the
// decoder gives for them.
bool fields_of_kind(const DecodedHostPacketHeader& header) {
  switch (header.kind) {
    case HostPacketKind::HostToTile:
      return true;
    case HostPacketKind::TileToHost:
      return header.tile_address == 0;
    case HostPacketKind::ZeroByteRead:
      return header.size == HostPacketSize::Short && header.host_offset == 0 && header.bytes == 0;
  }
  return false;
}

std::expected<HostPacketHeader, ExchangeError> encode_of_kind(
    const DecodedHostPacketHeader& header) {
  switch (header.kind) {
    case HostPacketKind::HostToTile:
      return host_to_tile_packet(header.physical_tile, header.tile_address, header.host_offset,
                                 header.bytes);
    case HostPacketKind::TileToHost:
      return tile_to_host_packet(header.physical_tile, header.host_offset, header.bytes);
    case HostPacketKind::ZeroByteRead:
      return zero_byte_read_packet(header.physical_tile, header.tile_address);
  }
  return std::unexpected(ExchangeError::host_packet());
}

}  // namespace

std::expected<std::uint32_t, ExchangeError> encode_instruction(const Instruction& instruction) {
  return std::visit(InstructionEncoder{}, instruction);
}

// The header encoder of the record's kind checks the tile, the tile address and the host range,
// and chooses the size class itself, which must then be the record's.
std::expected<HostPacketHeader, ExchangeError> encode_host_packet_header(
    const DecodedHostPacketHeader& header) {
  if (!fields_of_kind(header)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  VORELK_TRY(const HostPacketHeader encoded, encode_of_kind(header));
  if (static_cast<HostPacketSize>(HOST_PACKET_SIZE_CLASS.read(encoded.word0)) != header.size) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return encoded;
}

}  // namespace vorelk_exchange
