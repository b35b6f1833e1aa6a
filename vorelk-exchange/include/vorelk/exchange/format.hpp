#pragma once

// The bit formats of the exchange, each stated once: every field of the tile instruction words
// and of the two-word host packet header, with its bit picture, and every limit that follows
// from those fields or from host memory. Encoders, decoders, transfer shapes and program sizes
// all read them from here.

#include <cstdint>
#include <limits>

namespace vorelk_exchange {

// A field of a 32-bit word: `width` bits from bit `low_bit` up (narrower than the word).
struct WordField {
  std::uint32_t low_bit;
  std::uint32_t width;

  // The largest value the field holds.
  [[nodiscard]] constexpr std::uint32_t max() const { return (std::uint32_t{1} << width) - 1; }
  // The field's bits in the word.
  [[nodiscard]] constexpr std::uint32_t mask() const { return max() << low_bit; }
  // `value` at the field's place, unmasked: the caller has bounded it, or means a wider value to
  // spill onto the bits above.
  [[nodiscard]] constexpr std::uint32_t place(std::uint32_t value) const {
    return value << low_bit;
  }
  // The field's value in `word`.
  [[nodiscard]] constexpr std::uint32_t read(std::uint32_t word) const {
    return (word >> low_bit) & max();
  }
};

// ---- Tile and host memory ------------------------------------------------------------------

inline constexpr std::uint32_t BYTES_PER_WORD = 4;

// Host memory is laid out in pages of this size, and no packet crosses a page boundary.
inline constexpr std::uint32_t HOST_PAGE_BYTES = 4096;

// ---- Instruction words ---------------------------------------------------------------------
// Each format is its opcode, the mask of the opcode's bits (every bit outside the operand
// fields) and its operand fields. A word is of the format when its opcode bits equal the opcode.

// Send word: sends count_minus_one + 1 words from tile word address base_word in `direction`.
//   31..27  26..21            20..3       2..0
//   01111 | count_minus_one | base_word | direction
inline constexpr std::uint32_t SEND_OPCODE = 0x78000000;
inline constexpr WordField SEND_COUNT_MINUS_ONE{21, 6};
inline constexpr WordField SEND_BASE_WORD{3, 18};
inline constexpr WordField SEND_DIRECTION{0, 3};
inline constexpr std::uint32_t SEND_OPCODE_MASK =
    ~(SEND_COUNT_MINUS_ONE.mask() | SEND_BASE_WORD.mask() | SEND_DIRECTION.mask());
// The first tile byte address that a send can no longer start at.
inline constexpr std::uint32_t SEND_ADDRESS_END = (SEND_BASE_WORD.max() + 1) * BYTES_PER_WORD;

// Put-special-from-m8 word: copies general register m8 into a special register.
//   31..8               7..0
//   0x438080 (fixed)  | special register
inline constexpr std::uint32_t PUT_SPECIAL_FROM_M8_OPCODE = 0x43808000;
inline constexpr WordField PUT_SPECIAL_REGISTER{0, 8};
inline constexpr std::uint32_t PUT_SPECIAL_FROM_M8_OPCODE_MASK = ~PUT_SPECIAL_REGISTER.mask();

// Set-immediate word: loads an immediate into a general (m) register.
//   31..24   23..20     19..0
//   0x19   | register | immediate
inline constexpr std::uint32_t SETZI_OPCODE = 0x19000000;
inline constexpr WordField SETZI_REGISTER{20, 4};
inline constexpr WordField SETZI_IMMEDIATE{0, 20};
inline constexpr std::uint32_t SETZI_OPCODE_MASK =
    ~(SETZI_REGISTER.mask() | SETZI_IMMEDIATE.mask());

// Sans word:
//   31..8               7..0
//   0x40C000 (fixed)  | selector
inline constexpr std::uint32_t SANS_OPCODE = 0x40C00000;
inline constexpr WordField SANS_SELECTOR{0, 8};
inline constexpr std::uint32_t SANS_OPCODE_MASK = ~SANS_SELECTOR.mask();

// Delay word: waits a number of cycles.
//   31..19               18..0
//   0x40A00000 (fixed) | cycles
inline constexpr std::uint32_t DELAY_OPCODE = 0x40A00000;
inline constexpr WordField DELAY_CYCLES{0, 19};
inline constexpr std::uint32_t DELAY_OPCODE_MASK = ~DELAY_CYCLES.mask();

static_assert((SEND_OPCODE & ~SEND_OPCODE_MASK) == 0 &&
                  (PUT_SPECIAL_FROM_M8_OPCODE & ~PUT_SPECIAL_FROM_M8_OPCODE_MASK) == 0 &&
                  (SETZI_OPCODE & ~SETZI_OPCODE_MASK) == 0 &&
                  (SANS_OPCODE & ~SANS_OPCODE_MASK) == 0 &&
                  (DELAY_OPCODE & ~DELAY_OPCODE_MASK) == 0,
              "every opcode lies within its opcode bits");

// The fixed words of the host transfer programs, each named for where it stands; the value of
// each enumerator is the word itself.
enum class FixedWord : std::uint32_t {
  AfterCoordinatorMux = 0x4180000F,  // after the mux of a program that sends control words
  AfterOpeningSans = 0x41800001,     // after the sans that opens a tile's own program
  AfterHeaderSends = 0x41800000,     // after the header (and data) sends
  BeforeCommandDelay = 0x41800003,   // before the delay that precedes the command word send
  ProgramEnd = 0x43A00000,           // the last word of every program
};

// Every fixed word, in the order of the enumeration.
inline constexpr FixedWord FIXED_WORDS[] = {
    FixedWord::AfterCoordinatorMux, FixedWord::AfterOpeningSans, FixedWord::AfterHeaderSends,
    FixedWord::BeforeCommandDelay,  FixedWord::ProgramEnd,
};

// ---- Host packet headers: word0 ------------------------------------------------------------

// word0 of a host-to-tile or zero-byte read header (a host read):
//   31..30  29     28  27  26..15          14..10  9   8..0
//   11    | size | 0 | 1 | physical tile | 00000 | 1 | exchange address
// word0 of a tile-to-host header (a host write):
//   31  30  29     28..27  26..15          14..0
//   1 | 0 | size | 00    | physical tile | 0
// The size bit holds the HostPacketSize: 0 Short, 1 Long; a zero-byte read is always Short.
inline constexpr WordField HOST_PACKET_SIZE_CLASS{29, 1};
inline constexpr WordField ROUTE_TILE{15, 12};
inline constexpr WordField EXCHANGE_ADDRESS{0, 9};

// The opcodes of a Short packet of each kind; the Long opcode adds the size bit.
inline constexpr std::uint32_t HOST_READ_SHORT_OPCODE = 0xCC000200;
inline constexpr std::uint32_t HOST_READ_LONG_OPCODE =
    HOST_READ_SHORT_OPCODE | HOST_PACKET_SIZE_CLASS.mask();
inline constexpr std::uint32_t HOST_WRITE_SHORT_OPCODE = 0x80000000;
inline constexpr std::uint32_t HOST_WRITE_LONG_OPCODE =
    HOST_WRITE_SHORT_OPCODE | HOST_PACKET_SIZE_CLASS.mask();

// The highest physical tile that a header can name.
inline constexpr std::uint16_t MAX_HOST_TILE = static_cast<std::uint16_t>(ROUTE_TILE.max());

// The highest physical tile that a host-to-tile or zero-byte read header can name. The host-read
// opcode sets bit 26, where the tile's bit 11 falls: a header for tile t >= 2048 would be
// identical to the header for t - 2048 and deliver its data to the wrong tile. Tile-to-host
// headers keep bit 26 clear and reach all of 0..MAX_HOST_TILE.
inline constexpr std::uint16_t MAX_HOST_READ_TILE = static_cast<std::uint16_t>(MAX_HOST_TILE >> 1);
static_assert((HOST_READ_SHORT_OPCODE & ROUTE_TILE.mask()) ==
              ROUTE_TILE.place(MAX_HOST_READ_TILE + 1));

// A host read delivers into the host-read window of tile memory, which the exchange address
// names in units of 32 bytes from its base. Only a packet's first address need lie in it.
inline constexpr std::uint32_t EXCHANGE_ADDRESS_BASE = 0x50000;
inline constexpr std::uint32_t EXCHANGE_ADDRESS_UNIT_BYTES = 32;
inline constexpr std::uint32_t EXCHANGE_ADDRESS_END =
    EXCHANGE_ADDRESS_BASE + (EXCHANGE_ADDRESS.max() + 1) * EXCHANGE_ADDRESS_UNIT_BYTES;

// The bits of word0 that every header of the kind has at the value of its Short opcode:
// everything but the size bit, the tile and (host read) the exchange address.
inline constexpr std::uint32_t HOST_READ_FIXED_MASK = ~(
    HOST_PACKET_SIZE_CLASS.mask() | ROUTE_TILE.place(MAX_HOST_READ_TILE) | EXCHANGE_ADDRESS.mask());
inline constexpr std::uint32_t HOST_WRITE_FIXED_MASK =
    ~(HOST_PACKET_SIZE_CLASS.mask() | ROUTE_TILE.mask());
static_assert((HOST_READ_SHORT_OPCODE & ~HOST_READ_FIXED_MASK) == 0 &&
              (HOST_WRITE_SHORT_OPCODE & ~HOST_WRITE_FIXED_MASK) == 0);

// ---- Host packet headers: word1 ------------------------------------------------------------

// word1 of every header:
//   31           30..4                  3..0
//   tile bit 0 | host offset in units | length in units
// A zero-byte read has host offset 0 and length 0.
inline constexpr WordField ROUTE_PARITY{31, 1};
inline constexpr WordField HOST_OFFSET_UNITS{4, 27};
inline constexpr WordField HOST_LENGTH_UNITS{0, 4};
// Bits 30..0: the host offset and the length together.
inline constexpr std::uint64_t HOST_ADDRESS_LENGTH_MAX =
    HOST_OFFSET_UNITS.mask() | HOST_LENGTH_UNITS.mask();

// Short packets count offset and length in 4-byte units, 1 to 15 of them; Long packets in
// 64-byte units, 1 to 16, with 16 written as length 0. Offset and count must be multiples of
// the unit.
inline constexpr std::uint32_t SHORT_UNIT_SHIFT = 2;
inline constexpr std::uint32_t LONG_UNIT_SHIFT = 6;
inline constexpr std::uint32_t SHORT_PACKET_UNIT_BYTES = std::uint32_t{1} << SHORT_UNIT_SHIFT;
inline constexpr std::uint32_t SHORT_PACKET_MIN_BYTES = SHORT_PACKET_UNIT_BYTES;
inline constexpr std::uint32_t SHORT_PACKET_MAX_BYTES =
    HOST_LENGTH_UNITS.max() * SHORT_PACKET_UNIT_BYTES;
inline constexpr std::uint32_t LONG_PACKET_UNIT_BYTES = std::uint32_t{1} << LONG_UNIT_SHIFT;
inline constexpr std::uint32_t LONG_PACKET_MIN_BYTES = LONG_PACKET_UNIT_BYTES;
inline constexpr std::uint32_t LONG_PACKET_MAX_BYTES =
    (HOST_LENGTH_UNITS.max() + 1) * LONG_PACKET_UNIT_BYTES;

// Short packets name their host offset in 4-byte units in the 27 offset bits, so they cannot
// start at or beyond this offset. It is a multiple of the page size: a page lies wholly below it
// or wholly above.
inline constexpr std::uint64_t SHORT_HOST_OFFSET_END = std::uint64_t{HOST_OFFSET_UNITS.max() + 1}
                                                       << SHORT_UNIT_SHIFT;
static_assert(SHORT_HOST_OFFSET_END % HOST_PAGE_BYTES == 0);

// A Long host offset is a 32-bit byte offset: the offset bits can name more 64-byte units than
// that, and the units above this one do not occur.
inline constexpr std::uint32_t MAX_LONG_HOST_OFFSET_UNITS =
    std::numeric_limits<std::uint32_t>::max() >> LONG_UNIT_SHIFT;

// Largest Long packet of each direction: a host read moves the largest Long packet, a host
// write at most 256 bytes.
inline constexpr std::uint32_t HOST_TO_TILE_LONG_MAX_BYTES = LONG_PACKET_MAX_BYTES;
inline constexpr std::uint32_t TILE_TO_HOST_LONG_MAX_BYTES = 256;
static_assert(HOST_PAGE_BYTES % TILE_TO_HOST_LONG_MAX_BYTES == 0 &&
                  HOST_PAGE_BYTES % HOST_TO_TILE_LONG_MAX_BYTES == 0,
              "a whole page is cut into Long packets of the largest size");

// ---- Mux value of a tile's host link -------------------------------------------------------

// A program that talks to the host loads its tile's mux value into the exchange mux register:
// the base plus the tile with bit 1 cleared, so that tiles 0 and 2 share a value, as do 1 and 3.
inline constexpr std::uint32_t HOST_TILE_MUX_BASE = 0x600;
inline constexpr std::uint32_t HOST_TILE_MUX_TILE_MASK = 0xFFFD;

}  // namespace vorelk_exchange
