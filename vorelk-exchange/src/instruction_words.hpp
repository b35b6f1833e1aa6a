#pragma once

// Tile instruction words that only the program assemblers of this module emit, and the send word
// of operands already known to fit. The formats themselves live in vorelk/exchange/format.hpp.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

// The send word of operands already known to be in range (encode_send checks them).
[[nodiscard]] constexpr std::uint32_t send_word(std::uint32_t count_minus_one,
                                                std::uint32_t direction, std::uint32_t base_word) {
  return SEND_OPCODE | SEND_COUNT_MINUS_ONE.place(count_minus_one) |
         SEND_BASE_WORD.place(base_word) | SEND_DIRECTION.place(direction);
}

// Copies general register m8 into special register `special_register`.
[[nodiscard]] std::uint32_t put_special_from_m8(std::uint8_t special_register);

// Loads `immediate` into general register m`general_register`. Neither operand is masked: a
// register of 16 or more or an immediate of 2^20 or more spills onto the neighbouring bits.
[[nodiscard]] std::uint32_t setzi_m(std::uint8_t general_register, std::uint32_t immediate);

// Waits `cycles` cycles; cycles above bit 18 are dropped.
[[nodiscard]] std::uint32_t delay(std::uint32_t cycles);

}  // namespace vorelk_exchange
