#include "instruction_words.hpp"

namespace vorelk_exchange {

// Sends count_minus_one + 1 words from tile word address base_word in `direction`.
std::expected<std::uint32_t, ExchangeError> encode_send(std::uint32_t count_minus_one,
                                                        std::uint32_t direction,
                                                        std::uint32_t base_word) {
  if (count_minus_one > SEND_COUNT_MINUS_ONE.max() || direction > SEND_DIRECTION.max() ||
      base_word > SEND_BASE_WORD.max()) {
    return std::unexpected(ExchangeError::schedule(SEND_OPERAND_TEXT));
  }
  return send_word(count_minus_one, direction, base_word);
}

std::uint32_t put_special_from_m8(std::uint8_t special_register) {
  return PUT_SPECIAL_FROM_M8_OPCODE | PUT_SPECIAL_REGISTER.place(special_register);
}

std::uint32_t setzi_m(std::uint8_t general_register, std::uint32_t immediate) {
  // Deliberately unmasked: out-of-range operands spill onto the neighbouring fields.
  return SETZI_OPCODE | SETZI_REGISTER.place(general_register) | SETZI_IMMEDIATE.place(immediate);
}

std::uint32_t sans(std::uint8_t selector) {
  return SANS_OPCODE | SANS_SELECTOR.place(selector);
}

// Drops the bits of `cycles` that its field has no room for.
std::uint32_t delay(std::uint32_t cycles) {
  return DELAY_OPCODE | DELAY_CYCLES.place(cycles & DELAY_CYCLES.max());
}

}  // namespace vorelk_exchange
