#include "instruction_words.hpp"

namespace vorelk_exchange {

// Sends count_minus_one + 1 words from tile word address base_word in `direction`.
std::expected<std::uint32_t, ExchangeError> encode_send(std::uint32_t count_minus_one,
                                                        std::uint32_t direction,
                                                        std::uint32_t base_word) {
  if (count_minus_one > SEND_MAX_COUNT_MINUS_ONE || direction > SEND_MAX_DIRECTION ||
      base_word > SEND_MAX_BASE_WORD) {
    return std::unexpected(ExchangeError::schedule(SEND_OPERAND_TEXT));
  }
  return send_word(count_minus_one, direction, base_word);
}

std::uint32_t put_special_from_m8(std::uint8_t special_register) {
  return PUT_SPECIAL_FROM_M8_OPCODE | (std::uint32_t{special_register} & PUT_SPECIAL_REGISTER_MASK);
}

std::uint32_t setzi_m(std::uint8_t general_register, std::uint32_t immediate) {
  // Deliberately unmasked: out-of-range operands spill onto the neighbouring fields.
  return SETZI_OPCODE | (std::uint32_t{general_register} << SETZI_REGISTER_SHIFT) | immediate;
}

std::uint32_t sans(std::uint8_t selector) {
  return SANS_OPCODE | (std::uint32_t{selector} & SANS_SELECTOR_MASK);
}

std::uint32_t delay(std::uint32_t cycles) {
  return DELAY_OPCODE | (cycles & DELAY_CYCLES_MASK);
}

}  // namespace vorelk_exchange
