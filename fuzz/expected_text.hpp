/*
 * Builds each expected line from small pieces: one helper formats through snprintf, another adds a
 * noun with its plural, and the instruction and header functions join these according to the
 * variant alternative or packet kind. The functions keep no state and call none of the exchange's
 * own formatters, so a target compares two separate renderings. Spacing is part of the result, and
 * some pieces carry their own trailing space.
 */
#pragma once

// The one line of text that the exchange's formatters must give for a decoded instruction or
// header, written out independently from the documented format, for the targets to compare.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

#include "vorelk/exchange.hpp"

namespace fuzz_support {

// The values go to snprintf unconverted, so each must already have the type its format names;
// callers widen narrow fields with unsigned{...}. A formatting error gives an empty string.
inline std::string printed(const char* format, auto... values) {
  char text[160];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return length < 0 ? std::string() : std::string(text, static_cast<std::size_t>(length));
}

// "<count> <noun>" with an s for every count but 1.
inline std::string counted(std::uint64_t count, const char* noun) {
  return printed("%" PRIu64 " %s%s", count, noun, count == 1 ? "" : "s");
}

inline std::string expected_fixed_name(vorelk_exchange::FixedWord word) {
  using vorelk_exchange::FixedWord;
  switch (word) {
    case FixedWord::AfterCoordinatorMux:
      return "after-coordinator-mux ";
    case FixedWord::AfterOpeningSans:
      return "after-opening-sans ";
    case FixedWord::AfterHeaderSends:
      return "after-header-sends ";
    case FixedWord::BeforeCommandDelay:
      return "before-command-delay ";
    case FixedWord::ProgramEnd:
      return "program-end ";
  }
  // A value outside the named ones adds no name, so the caller's line goes straight from "fixed "
  // to the hex word.
  return "";
}

inline std::string expected_instruction_text(const vorelk_exchange::Instruction& instruction) {
  namespace ex = vorelk_exchange;
  if (const auto* send = std::get_if<ex::SendInstruction>(&instruction)) {
    // The field holds one less than the count, so 0 reads "send 1 word". Widening to 64 bits first
    // keeps the addition from wrapping.
    return "send " + counted(std::uint64_t{send->count_minus_one} + 1, "word") +
           printed(" from word 0x%" PRIx32 " towards %" PRIu32, send->base_word, send->direction);
  }
  if (const auto* put = std::get_if<ex::PutSpecialFromM8Instruction>(&instruction)) {
    return printed("put m8 into special register %u", unsigned{put->special_register});
  }
  if (const auto* set = std::get_if<ex::SetImmediateInstruction>(&instruction)) {
    return printed("set m%u to 0x%" PRIx32, unsigned{set->general_register}, set->immediate);
  }
  if (const auto* sans = std::get_if<ex::SansInstruction>(&instruction)) {
    return printed("sans %u", unsigned{sans->selector});
  }
  if (const auto* delay = std::get_if<ex::DelayInstruction>(&instruction)) {
    return "delay " + counted(delay->cycles, "cycle");
  }
  if (const auto* fixed = std::get_if<ex::FixedInstruction>(&instruction)) {
    return "fixed " + expected_fixed_name(fixed->word) +
           printed("0x%" PRIx32, static_cast<std::uint32_t>(fixed->word));
  }
  // Reached only when no branch above matched; an alternative added to the variant without a
  // branch would make std::get throw here.
  const auto& unknown = std::get<ex::UnknownInstruction>(instruction);
  return printed("unknown 0x%" PRIx32, unknown.word);
}

inline std::string expected_header_text(const vorelk_exchange::DecodedHostPacketHeader& header) {
  namespace ex = vorelk_exchange;
  // A zero-byte read ends here, with no size, host offset or byte count in its line.
  if (header.kind == ex::HostPacketKind::ZeroByteRead) {
    return printed("zero-byte read tile %u to 0x%" PRIx32, unsigned{header.physical_tile},
                   header.tile_address);
  }
  std::string text =
      header.kind == ex::HostPacketKind::HostToTile ? "host-to-tile " : "tile-to-host ";
  text += header.size == ex::HostPacketSize::Long ? "long" : "short";
  text += printed(" tile %u", unsigned{header.physical_tile});
  // Only host-to-tile names a tile address; a tile-to-host line goes from the tile to the host
  // offset, as in "tile-to-host short tile 3 host 0x40 4 bytes".
  if (header.kind == ex::HostPacketKind::HostToTile) {
    text += printed(" to 0x%" PRIx32, header.tile_address);
  }
  text += printed(" host 0x%" PRIx32 " ", header.host_offset);
  return text + counted(header.bytes, "byte");
}

// A line of text for people: not empty, and no line end inside.
inline bool is_one_line(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos;
}

}  // namespace fuzz_support
