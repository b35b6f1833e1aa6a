#pragma once

// Reading back what the encoders produce: tile instruction words and host packet headers
// decoded into plain records, and one line of text for each, for people.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "vorelk/exchange/error.hpp"
#include "vorelk/exchange/format.hpp"
#include "vorelk/exchange/host_packet_header.hpp"

namespace vorelk_exchange {

// ---- Instruction words -------------------------------------------------------------------

// Sends count_minus_one + 1 words from tile word address base_word in `direction`.
struct SendInstruction {
  std::uint32_t count_minus_one;
  std::uint32_t base_word;
  std::uint32_t direction;

  friend bool operator==(const SendInstruction&, const SendInstruction&) = default;
};

// Copies general register m8 into special register `special_register`.
struct PutSpecialFromM8Instruction {
  std::uint8_t special_register;

  friend bool operator==(const PutSpecialFromM8Instruction&,
                         const PutSpecialFromM8Instruction&) = default;
};

// Loads `immediate` (20 bits) into general register m`general_register` (4 bits).
struct SetImmediateInstruction {
  std::uint8_t general_register;
  std::uint32_t immediate;

  friend bool operator==(const SetImmediateInstruction&, const SetImmediateInstruction&) = default;
};

struct SansInstruction {
  std::uint8_t selector;

  friend bool operator==(const SansInstruction&, const SansInstruction&) = default;
};

// Waits `cycles` cycles (19 bits).
struct DelayInstruction {
  std::uint32_t cycles;

  friend bool operator==(const DelayInstruction&, const DelayInstruction&) = default;
};

struct FixedInstruction {
  FixedWord word;

  friend bool operator==(const FixedInstruction&, const FixedInstruction&) = default;
};

// A word that none of the encoders of this module produces.
struct UnknownInstruction {
  std::uint32_t word;

  friend bool operator==(const UnknownInstruction&, const UnknownInstruction&) = default;
};

using Instruction =
    std::variant<SendInstruction, PutSpecialFromM8Instruction, SetImmediateInstruction,
                 SansInstruction, DelayInstruction, FixedInstruction, UnknownInstruction>;

// Decodes one instruction word. Every word decodes: a word of no known format is Unknown.
[[nodiscard]] Instruction decode_instruction(std::uint32_t word);

// ---- Host packet headers -----------------------------------------------------------------

enum class HostPacketKind : std::uint8_t { HostToTile, TileToHost, ZeroByteRead };

// The fields of a host packet header. `tile_address` is the delivery address of a host-to-tile
// packet, the dummy address of a zero-byte read, and 0 for tile-to-host. A host-to-tile or
// zero-byte read header carries 11 tile bits; a tile-to-host header 12.
struct DecodedHostPacketHeader {
  HostPacketKind kind;
  HostPacketSize size;
  std::uint16_t physical_tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;

  friend bool operator==(const DecodedHostPacketHeader&, const DecodedHostPacketHeader&) = default;
};

// Decodes a header, or fails with HostPacket when no encoder of this module can produce it.
[[nodiscard]] std::expected<DecodedHostPacketHeader, ExchangeError> decode_host_packet_header(
    HostPacketHeader header);

// ---- Text for people ---------------------------------------------------------------------

// One line per instruction; words, addresses and register values in lower-case hex with 0x,
// counts, directions, selectors and register numbers in decimal:
//   send 2 words from word 0x1402c towards 3      (send; "1 word" for a single word)
//   put m8 into special register 160              (put-special-from-m8)
//   set m8 to 0x640                               (set-immediate)
//   sans 1
//   delay 72 cycles                               ("1 cycle" for a single cycle)
//   fixed after-coordinator-mux 0x4180000f        (fixed words: name, then the word; a value
//                                                  outside FixedWord has no name)
//   unknown 0x12345678
[[nodiscard]] std::string format_instruction(const Instruction& instruction);

// One line per header: kind, size class (none for a zero-byte read, which is always short),
// tile, then what the kind carries; the tile address of a tile-to-host header is not shown:
//   host-to-tile short tile 0 to 0x50000 host 0x2000 4 bytes   ("1 byte" for a single byte)
//   tile-to-host long tile 5 host 0x40 256 bytes
//   zero-byte read tile 0 to 0x50020
[[nodiscard]] std::string format_header(const DecodedHostPacketHeader& header);

}  // namespace vorelk_exchange
