/*
 * Turns each supported record and enumeration into a compile-time list that generic code can walk,
 * by overloading two free functions on an empty type tag. A caller passes the tag for its type,
 * and overload resolution picks the matching list without needing an instance of the record. For
 * records, control goes back to the caller's callable once per field with a member pointer, which
 * the caller applies to its own object. Enumerations instead return an array of value and name
 * pairs. Nothing here keeps state, and a type with no matching overload fails to compile at the
 * call rather than yielding an empty list.
 */
#pragma once

// The vocabulary of the device records, stated once: the name and member of each field of every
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
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorelk/device.hpp"

namespace vorelk_device {

// The callable is invoked repeatedly as an lvalue and never forwarded, so one that holds state,
// such as a separator flag, keeps it from field to field. Member pointer types differ between
// fields, so it normally has to be generic.
template <class Field>
constexpr void record_fields(std::type_identity<TileFill>, Field&& field) {
  field("kind", &TileFill::kind);
  field("value", &TileFill::value);
}

// Lists only the plain settings. `alter_program` is a callable and `observer` a borrowed pointer,
// and neither is passed to the callable, so code walking this list must handle them separately.
// `tile_fill` is itself a record with its own list, which a caller has to descend into.
template <class Field>
constexpr void record_fields(std::type_identity<RunOptions>, Field&& field) {
  field("tile_fill", &RunOptions::tile_fill);
  field("split", &RunOptions::split);
  field("coordinator_tile", &RunOptions::coordinator_tile);
  field("threads", &RunOptions::threads);
}

template <class Field>
constexpr void record_fields(std::type_identity<TransferRef>, Field&& field) {
  field("phase", &TransferRef::phase);
  field("index", &TransferRef::index);
}

template <class Field>
constexpr void record_fields(std::type_identity<Place>, Field&& field) {
  field("kind", &Place::kind);
  field("binding", &Place::binding);
  field("slice", &Place::slice);
}

// `transfer` and `cause` are optional, so the callable must cope with an absent value, while
// `place` is a nested record. `begin` and `end` share one type, so pairing a name with the wrong
// one of them would still compile.
template <class Field>
constexpr void record_fields(std::type_identity<Damage>, Field&& field) {
  field("kind", &Damage::kind);
  field("memory", &Damage::memory);
  field("tile", &Damage::tile);
  field("begin", &Damage::begin);
  field("end", &Damage::end);
  field("place", &Damage::place);
  field("transfer", &Damage::transfer);
  field("cause", &Damage::cause);
  field("differing_bytes", &Damage::differing_bytes);
}

// `intact()` is computed and not a field, so it is not listed; a caller wanting it must call it.
// With `bytes` 24 and `intact_bytes` 20 it gives false.
template <class Field>
constexpr void record_fields(std::type_identity<BindingResult>, Field&& field) {
  field("name", &BindingResult::name);
  field("bytes", &BindingResult::bytes);
  field("intact_bytes", &BindingResult::intact_bytes);
  field("transfers", &BindingResult::transfers);
  field("packets", &BindingResult::packets);
}

template <class Field>
constexpr void record_fields(std::type_identity<TileRange>, Field&& field) {
  field("tile", &TileRange::tile);
  field("begin", &TileRange::begin);
  field("end", &TileRange::end);
}

// All members are plain integers except `general_registers`, an array of 16, which the callable
// must accept as well. The register fields are also visited when the record is a run's summed
// totals, where they carry no information.
template <class Field>
constexpr void record_fields(std::type_identity<ProgramTrace>, Field&& field) {
  field("instructions", &ProgramTrace::instructions);
  field("sends", &ProgramTrace::sends);
  field("words_sent", &ProgramTrace::words_sent);
  field("packets_to_host", &ProgramTrace::packets_to_host);
  field("bytes_to_host", &ProgramTrace::bytes_to_host);
  field("read_requests", &ProgramTrace::read_requests);
  field("bytes_to_tile", &ProgramTrace::bytes_to_tile);
  field("zero_byte_reads", &ProgramTrace::zero_byte_reads);
  field("xreq_pairs", &ProgramTrace::xreq_pairs);
  field("loose_words", &ProgramTrace::loose_words);
  field("last_loose_word", &ProgramTrace::last_loose_word);
  field("sans", &ProgramTrace::sans);
  field("delays", &ProgramTrace::delays);
  field("fixed_words", &ProgramTrace::fixed_words);
  field("general_registers", &ProgramTrace::general_registers);
  field("mux", &ProgramTrace::mux);
  field("read_words", &ProgramTrace::read_words);
}

template <class Field>
constexpr void record_fields(std::type_identity<ProgramPlacement>, Field&& field) {
  field("tile", &ProgramPlacement::tile);
  field("packet_address", &ProgramPlacement::packet_address);
}

constexpr auto enumerator_names(std::type_identity<TileFill::Kind>) {
  using enum TileFill::Kind;
  // The element type is spelled out because nested braces give nothing to deduce it from, while
  // the length comes from the list. The array is returned by value, but its views point at string
  // literals and stay valid after it is gone.
  return std::to_array<std::pair<TileFill::Kind, std::string_view>>({
      {Byte, "Byte"},
      {Pattern, "Pattern"},
  });
}

// `Phase` sets no explicit values, so a row's position equals its enumerator's value: `Output` is
// 1 and sits at index 1. Reordering rows would break that match.
constexpr auto enumerator_names(std::type_identity<Phase>) {
  using enum Phase;
  return std::to_array<std::pair<Phase, std::string_view>>({
      {Input, "Input"},
      {Output, "Output"},
  });
}

// The `using enum` is local to the function body, which lets `PacketData` here and in
// `PortEvent::Kind` coexist without a clash.
constexpr auto enumerator_names(std::type_identity<WriteCause>) {
  using enum WriteCause;
  return std::to_array<std::pair<WriteCause, std::string_view>>({
      {PacketWords, "PacketWords"},
      {ReadAnswer, "ReadAnswer"},
      {PacketData, "PacketData"},
  });
}

constexpr auto enumerator_names(std::type_identity<Place::Kind>) {
  using enum Place::Kind;
  return std::to_array<std::pair<Place::Kind, std::string_view>>({
      {None, "None"},
      {InputSlice, "InputSlice"},
      {OutputSlice, "OutputSlice"},
      {CommandWord, "CommandWord"},
  });
}

constexpr auto enumerator_names(std::type_identity<Damage::Kind>) {
  using enum Damage::Kind;
  return std::to_array<std::pair<Damage::Kind, std::string_view>>({
      {PlaceOverwritten, "PlaceOverwritten"},
      {TileWriteOutsidePlace, "TileWriteOutsidePlace"},
      {HostWriteOutsidePlace, "HostWriteOutsidePlace"},
      {BytesDiffer, "BytesDiffer"},
  });
}

constexpr auto enumerator_names(std::type_identity<Damage::Memory>) {
  using enum Damage::Memory;
  return std::to_array<std::pair<Damage::Memory, std::string_view>>({
      {Tile, "Tile"},
      {Host, "Host"},
  });
}

// The compiler does not check this list against the enumeration: an enumerator left out still
// builds, and a lookup by value simply finds no row.
constexpr auto enumerator_names(std::type_identity<DeviceError::Kind>) {
  using enum DeviceError::Kind;
  return std::to_array<std::pair<DeviceError::Kind, std::string_view>>({
      {UnknownInstruction, "UnknownInstruction"},
      {SendDirection, "SendDirection"},
      {SendPastTileMemory, "SendPastTileMemory"},
      {PacketWordsPastTileMemory, "PacketWordsPastTileMemory"},
      {HeaderRefused, "HeaderRefused"},
      {PacketDataShort, "PacketDataShort"},
      {PairIncomplete, "PairIncomplete"},
      {HostRangeOutside, "HostRangeOutside"},
      {TileOutOfRange, "TileOutOfRange"},
      {Assembly, "Assembly"},
      {LayoutMismatch, "LayoutMismatch"},
  });
}

template <class Field>
constexpr void record_fields(std::type_identity<RegisterWrite>, Field&& field) {
  field("file", &RegisterWrite::file);
  field("number", &RegisterWrite::number);
  field("value", &RegisterWrite::value);
}

template <class Field>
constexpr void record_fields(std::type_identity<SentWords>, Field&& field) {
  field("address", &SentWords::address);
  field("words", &SentWords::words);
}

// Every field is visited whatever the `kind`, though only some have meaning for it: a `LooseWord`
// uses `word0`, while `PacketData` uses the host range. `header` is optional and its type belongs
// to `vorelk_exchange`, so argument-dependent lookup searches that namespace for its list, not
// this one.
template <class Field>
constexpr void record_fields(std::type_identity<PortEvent>, Field&& field) {
  field("kind", &PortEvent::kind);
  field("word0", &PortEvent::word0);
  field("word1", &PortEvent::word1);
  field("host_begin", &PortEvent::host_begin);
  field("host_end", &PortEvent::host_end);
  field("header", &PortEvent::header);
}

// The most nested of these records: `register_written`, `sent` and `fault` are optional, and
// `port` is a vector of records. `role` and `decoded` have types from other namespaces, where
// lookup goes for their lists.
template <class Field>
constexpr void record_fields(std::type_identity<ExecutedInstruction>, Field&& field) {
  field("transfer", &ExecutedInstruction::transfer);
  field("role", &ExecutedInstruction::role);
  field("tile", &ExecutedInstruction::tile);
  field("index", &ExecutedInstruction::index);
  field("word", &ExecutedInstruction::word);
  field("decoded", &ExecutedInstruction::decoded);
  field("register_written", &ExecutedInstruction::register_written);
  field("sent", &ExecutedInstruction::sent);
  field("port", &ExecutedInstruction::port);
  field("fault", &ExecutedInstruction::fault);
  field("fault_detail", &ExecutedInstruction::fault_detail);
}

// `sender` and `tile` are both 16-bit tile numbers, so swapping their member pointers would
// compile and silently exchange requester and destination.
template <class Field>
constexpr void record_fields(std::type_identity<AnsweredRead>, Field&& field) {
  field("transfer", &AnsweredRead::transfer);
  field("role", &AnsweredRead::role);
  field("sender", &AnsweredRead::sender);
  field("index", &AnsweredRead::index);
  field("tile", &AnsweredRead::tile);
  field("tile_address", &AnsweredRead::tile_address);
  field("host_offset", &AnsweredRead::host_offset);
  field("bytes", &AnsweredRead::bytes);
}

constexpr auto enumerator_names(std::type_identity<RegisterWrite::File>) {
  using enum RegisterWrite::File;
  return std::to_array<std::pair<RegisterWrite::File, std::string_view>>({
      {General, "General"},
      {Special, "Special"},
  });
}

constexpr auto enumerator_names(std::type_identity<PortEvent::Kind>) {
  using enum PortEvent::Kind;
  return std::to_array<std::pair<PortEvent::Kind, std::string_view>>({
      {PacketData, "PacketData"},
      {Header, "Header"},
      {XreqPair, "XreqPair"},
      {LooseWord, "LooseWord"},
      {PairStarted, "PairStarted"},
  });
}

}  // namespace vorelk_device
