#pragma once

// The vocabulary of the exchange records, stated once: the name and member of each field of every
// public record, in declaration order, and the name of each enumerator of every public
// enumeration. The JSON writers, the text listings and the Python bindings iterate these
// tables (found by argument-dependent lookup on std::type_identity<T>), so adding a field to a
// record is one line here plus the code that uses it.
//
//   record_fields(std::type_identity<R>{}, field)   calls field("name", &R::name) per field
//   enumerator_names(std::type_identity<E>{})       {E::Value, "Value"} per enumerator
//
// Names are string literals, so name.data() is null-terminated. The tables include the module's
// umbrella header, which does not include them: include this header where they are iterated.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {

template <class Field>
constexpr void record_fields(std::type_identity<HostPacketHeader>, Field&& field) {
  field("word0", &HostPacketHeader::word0);
  field("word1", &HostPacketHeader::word1);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostTransferChunk>, Field&& field) {
  field("tile_address", &HostTransferChunk::tile_address);
  field("host_offset", &HostTransferChunk::host_offset);
  field("bytes", &HostTransferChunk::bytes);
  field("header", &HostTransferChunk::header);
}

template <class Field>
constexpr void record_fields(std::type_identity<TileToHostProgram>, Field&& field) {
  field("instructions", &TileToHostProgram::instructions);
  field("packet_words", &TileToHostProgram::packet_words);
}

template <class Field>
constexpr void record_fields(std::type_identity<ProgramSize>, Field&& field) {
  field("instruction_words", &ProgramSize::instruction_words);
  field("packet_words", &ProgramSize::packet_words);
}

template <class Field>
constexpr void record_fields(std::type_identity<TransferShape>, Field&& field) {
  field("packet_count", &TransferShape::packet_count);
  field("last_tile_address", &TransferShape::last_tile_address);
  field("last_bytes", &TransferShape::last_bytes);
}

template <class Field>
constexpr void record_fields(std::type_identity<SendInstruction>, Field&& field) {
  field("count_minus_one", &SendInstruction::count_minus_one);
  field("base_word", &SendInstruction::base_word);
  field("direction", &SendInstruction::direction);
}

template <class Field>
constexpr void record_fields(std::type_identity<PutSpecialFromM8Instruction>, Field&& field) {
  field("special_register", &PutSpecialFromM8Instruction::special_register);
}

template <class Field>
constexpr void record_fields(std::type_identity<SetImmediateInstruction>, Field&& field) {
  field("general_register", &SetImmediateInstruction::general_register);
  field("immediate", &SetImmediateInstruction::immediate);
}

template <class Field>
constexpr void record_fields(std::type_identity<SansInstruction>, Field&& field) {
  field("selector", &SansInstruction::selector);
}

template <class Field>
constexpr void record_fields(std::type_identity<DelayInstruction>, Field&& field) {
  field("cycles", &DelayInstruction::cycles);
}

template <class Field>
constexpr void record_fields(std::type_identity<FixedInstruction>, Field&& field) {
  field("word", &FixedInstruction::word);
}

template <class Field>
constexpr void record_fields(std::type_identity<UnknownInstruction>, Field&& field) {
  field("word", &UnknownInstruction::word);
}

template <class Field>
constexpr void record_fields(std::type_identity<DecodedHostPacketHeader>, Field&& field) {
  field("kind", &DecodedHostPacketHeader::kind);
  field("size", &DecodedHostPacketHeader::size);
  field("physical_tile", &DecodedHostPacketHeader::physical_tile);
  field("tile_address", &DecodedHostPacketHeader::tile_address);
  field("host_offset", &DecodedHostPacketHeader::host_offset);
  field("bytes", &DecodedHostPacketHeader::bytes);
}

template <class Field>
constexpr void record_fields(std::type_identity<MeasuredTransfer>, Field&& field) {
  field("physical_tile", &MeasuredTransfer::physical_tile);
  field("tile_address", &MeasuredTransfer::tile_address);
  field("host_offset", &MeasuredTransfer::host_offset);
  field("bytes", &MeasuredTransfer::bytes);
}

template <class Field>
constexpr void record_fields(std::type_identity<MeasuredPlacement>, Field&& field) {
  field("packet_address", &MeasuredPlacement::packet_address);
  field("dummy_tile_address", &MeasuredPlacement::dummy_tile_address);
}

constexpr auto enumerator_names(std::type_identity<ExchangeError::Kind>) {
  using enum ExchangeError::Kind;
  return std::to_array<std::pair<ExchangeError::Kind, std::string_view>>({
      {Tile, "Tile"},
      {DuplicateTile, "DuplicateTile"},
      {Count, "Count"},
      {ReceiverSet, "ReceiverSet"},
      {Schedule, "Schedule"},
      {Address, "Address"},
      {HostPacket, "HostPacket"},
  });
}

constexpr auto enumerator_names(std::type_identity<HostPacketSize>) {
  using enum HostPacketSize;
  return std::to_array<std::pair<HostPacketSize, std::string_view>>({
      {Short, "Short"},
      {Long, "Long"},
  });
}

constexpr auto enumerator_names(std::type_identity<FixedWord>) {
  using enum FixedWord;
  return std::to_array<std::pair<FixedWord, std::string_view>>({
      {AfterCoordinatorMux, "AfterCoordinatorMux"},
      {AfterOpeningSans, "AfterOpeningSans"},
      {AfterHeaderSends, "AfterHeaderSends"},
      {BeforeCommandDelay, "BeforeCommandDelay"},
      {ProgramEnd, "ProgramEnd"},
  });
}

constexpr auto enumerator_names(std::type_identity<HostPacketKind>) {
  using enum HostPacketKind;
  return std::to_array<std::pair<HostPacketKind, std::string_view>>({
      {HostToTile, "HostToTile"},
      {TileToHost, "TileToHost"},
      {ZeroByteRead, "ZeroByteRead"},
  });
}

static_assert(
    [] {
      constexpr auto names = enumerator_names(std::type_identity<FixedWord>{});
      if (names.size() != std::size(FIXED_WORDS)) {
        return false;
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].first != FIXED_WORDS[i]) {
          return false;
        }
      }
      return true;
    }(),
    "FIXED_WORDS lists the fixed words in the order of their names");

// An enumerator's name as text and the command line spell it: lower case, with a hyphen before
// each word after the first ("AfterCoordinatorMux" is "after-coordinator-mux").
inline std::string text_spelling(std::string_view name) {
  std::string text;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      if (!text.empty()) {
        text += '-';
      }
      text += static_cast<char>(c - 'A' + 'a');
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace vorelk_exchange
