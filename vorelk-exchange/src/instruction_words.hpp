#pragma once

// Tile instruction words that only the program assemblers of this module emit, and the field
// layouts of every word the module encodes: the assemblers need the reach of a send, and the
// decoder reads the fields back with the same constants.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

// Send word:
//   31..27  26..21            20..3        2..0
//   01111 | count_minus_one | base_word  | direction
// The largest value of each field is also its mask.
inline constexpr std::uint32_t SEND_OPCODE = 0x78000000;       // bits 31..27: 01111
inline constexpr std::uint32_t SEND_COUNT_SHIFT = 21;          // bits 26..21
inline constexpr std::uint32_t SEND_MAX_COUNT_MINUS_ONE = 63;  // 6-bit field
inline constexpr std::uint32_t SEND_BASE_WORD_SHIFT = 3;       // bits 20..3
inline constexpr std::uint32_t SEND_MAX_BASE_WORD = 0x3FFFF;   // 18-bit field
inline constexpr std::uint32_t SEND_MAX_DIRECTION = 7;         // bits 2..0
// Bits 31..27: every word with 01111 there is a send.
inline constexpr std::uint32_t SEND_OPCODE_MASK =
    ~((SEND_MAX_COUNT_MINUS_ONE << SEND_COUNT_SHIFT) |
      (SEND_MAX_BASE_WORD << SEND_BASE_WORD_SHIFT) | SEND_MAX_DIRECTION);
// The send word of operands already known to be in range (encode_send checks them).
[[nodiscard]] constexpr std::uint32_t send_word(std::uint32_t count_minus_one,
                                                std::uint32_t direction, std::uint32_t base_word) {
  return SEND_OPCODE | (count_minus_one << SEND_COUNT_SHIFT) | (base_word << SEND_BASE_WORD_SHIFT) |
         direction;
}

// First tile byte address that a send can no longer reach (base word = byte address / 4).
inline constexpr std::uint32_t SEND_ADDRESS_END = (SEND_MAX_BASE_WORD + 1) * 4;

// Put-special-from-m8 word:
//   31..8                 7..0
//   0x438080 (fixed)    | special register
inline constexpr std::uint32_t PUT_SPECIAL_FROM_M8_OPCODE = 0x43808000;  // bits 31..8
inline constexpr std::uint32_t PUT_SPECIAL_REGISTER_MASK = 0xFF;         // bits 7..0

// Set-immediate word:
//   31..24   23..20      19..0
//   0x19   | register  | immediate
inline constexpr std::uint32_t SETZI_OPCODE = 0x19000000;       // bits 31..24
inline constexpr std::uint32_t SETZI_REGISTER_SHIFT = 20;       // bits 23..20
inline constexpr std::uint32_t SETZI_REGISTER_MASK = 0xF;       // 4-bit field
inline constexpr std::uint32_t SETZI_IMMEDIATE_MASK = 0xFFFFF;  // bits 19..0

// Sans word:
//   31..8                 7..0
//   0x40C000 (fixed)    | selector
inline constexpr std::uint32_t SANS_OPCODE = 0x40C00000;   // bits 31..8
inline constexpr std::uint32_t SANS_SELECTOR_MASK = 0xFF;  // bits 7..0

// Delay word:
//   31..19             18..0
//   fixed 0x40A00000 | cycles modulo 2^19
inline constexpr std::uint32_t DELAY_OPCODE = 0x40A00000;    // bits 31..19
inline constexpr std::uint32_t DELAY_CYCLES_MASK = 0x7FFFF;  // bits 18..0

// Copies general register m8 into special register `special_register`.
[[nodiscard]] std::uint32_t put_special_from_m8(std::uint8_t special_register);

// Loads `immediate` into general register m`general_register`. Neither operand is masked: a
// register of 16 or more or an immediate of 2^20 or more spills onto the neighbouring bits.
[[nodiscard]] std::uint32_t setzi_m(std::uint8_t general_register, std::uint32_t immediate);

// Waits `cycles` cycles; cycles above bit 18 are dropped.
[[nodiscard]] std::uint32_t delay(std::uint32_t cycles);

}  // namespace vorelk_exchange
