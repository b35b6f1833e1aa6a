/*
 * Lets generic code walk a record's members or an enumeration's values at compile time without
 * knowing the type. The empty `std::type_identity` argument only selects the overload, so no
 * object of the record has to exist; the callable gets pointers to members and applies them to
 * whatever object it holds. Nesting is not followed here: a member that is itself a record, an
 * enumeration, a vector or an optional is handed over as it is, and the callable descends by
 * calling the overload for that member's type.
 */
#pragma once

// The vocabulary of the runtime records, stated once: the name and member of each field of every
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

#include "vorelk/runtime.hpp"

namespace vorelk_runtime {

// `field` is called as an lvalue and is not forwarded, because it is used once per member and may
// carry state such as a separator flag. The member pointers differ in type (here `bool` and
// `std::uint16_t`), so the callable must be generic. Its result is dropped, so a walk can't be
// stopped early by a return value.
template <class Field>
constexpr void record_fields(std::type_identity<ProgramMode>, Field&& field) {
  field("split", &ProgramMode::split);
  field("coordinator_tile", &ProgramMode::coordinator_tile);
}

template <class Field>
constexpr void record_fields(std::type_identity<LayoutTransferRef>, Field&& field) {
  field("phase", &LayoutTransferRef::phase);
  field("index", &LayoutTransferRef::index);
}

template <class Field>
constexpr void record_fields(std::type_identity<LayoutPlace>, Field&& field) {
  field("direction", &LayoutPlace::direction);
  field("binding", &LayoutPlace::binding);
  field("region_slice", &LayoutPlace::region_slice);
}

// `place` and `writer_place` share the `LayoutPlace` table, and `writer` and `delivered_by` the
// `LayoutTransferRef` one. `delivered_by` is an optional, so the callable needs a case for an
// absent value.
template <class Field>
constexpr void record_fields(std::type_identity<LayoutHazard>, Field&& field) {
  field("place", &LayoutHazard::place);
  field("memory", &LayoutHazard::memory);
  field("tile", &LayoutHazard::tile);
  field("begin", &LayoutHazard::begin);
  field("end", &LayoutHazard::end);
  field("writer", &LayoutHazard::writer);
  field("cause", &LayoutHazard::cause);
  field("writer_place", &LayoutHazard::writer_place);
  field("delivered_by", &LayoutHazard::delivered_by);
}

// `begin` and `end` are a range only when `kind` is UncoveredFileBytes. For ShapeMismatch they are
// two sizes, and `begin` may be the larger: a shape of 64 bytes against a file of 60 gives 64 and
// 60.
template <class Field>
constexpr void record_fields(std::type_identity<GraphWarning>, Field&& field) {
  field("kind", &GraphWarning::kind);
  field("direction", &GraphWarning::direction);
  field("binding", &GraphWarning::binding);
  field("begin", &GraphWarning::begin);
  field("end", &GraphWarning::end);
}

template <class Field>
constexpr void record_fields(std::type_identity<LayoutHazards>, Field&& field) {
  field("hazards", &LayoutHazards::hazards);
  field("warnings", &LayoutHazards::warnings);
}

template <class Field>
constexpr void record_fields(std::type_identity<ReservedTileRange>, Field&& field) {
  field("tile", &ReservedTileRange::tile);
  field("begin", &ReservedTileRange::begin);
  field("end", &ReservedTileRange::end);
  field("use", &ReservedTileRange::use);
}

template <class Field>
constexpr void record_fields(std::type_identity<InitialBuffer>, Field&& field) {
  field("tile", &InitialBuffer::tile);
  field("address", &InitialBuffer::address);
  field("words", &InitialBuffer::words);
}

// `Schedule` and `Binding` belong to other namespaces, so argument-dependent lookup on their tags
// searches those namespaces and not this one. An overload for them added here would not be found
// that way.
template <class Field>
constexpr void record_fields(std::type_identity<ExecutableGraph>, Field&& field) {
  field("schedule", &ExecutableGraph::schedule);
  field("initial_buffers", &ExecutableGraph::initial_buffers);
  field("outputs", &ExecutableGraph::outputs);
  field("host_inputs", &ExecutableGraph::host_inputs);
  field("host_outputs", &ExecutableGraph::host_outputs);
}

// `tile_address`, `host_offset` and `bytes` have the same type, so a name paired with the wrong
// one of these members would still compile.
template <class Field>
constexpr void record_fields(std::type_identity<HostTransfer>, Field&& field) {
  field("direction", &HostTransfer::direction);
  field("physical_tile", &HostTransfer::physical_tile);
  field("tile_address", &HostTransfer::tile_address);
  field("host_offset", &HostTransfer::host_offset);
  field("bytes", &HostTransfer::bytes);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostLayout>, Field&& field) {
  field("inputs", &HostLayout::inputs);
  field("outputs", &HostLayout::outputs);
  field("protocol", &HostLayout::protocol);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostTileAddresses>, Field&& field) {
  field("packet_address", &HostTileAddresses::packet_address);
  field("command_address", &HostTileAddresses::command_address);
  field("zero_read_address", &HostTileAddresses::zero_read_address);
}

// `error` is a class with private state and has no field table, so the callable must treat it as a
// leaf, for instance through `message()`. Four of the other members are optionals.
template <class Field>
constexpr void record_fields(std::type_identity<HostLayoutFailure>, Field&& field) {
  field("error", &HostLayoutFailure::error);
  field("direction", &HostLayoutFailure::direction);
  field("binding", &HostLayoutFailure::binding);
  field("binding_name", &HostLayoutFailure::binding_name);
  field("region_slice", &HostLayoutFailure::region_slice);
  // The unqualified `field` is the callable; the qualified one is the record's member of the same
  // name.
  field("field", &HostLayoutFailure::field);
  field("transfer", &HostLayoutFailure::transfer);
  field("reason", &HostLayoutFailure::reason);
}

template <class Field>
constexpr void record_fields(std::type_identity<BindingFilePlace>, Field&& field) {
  field("file_offset", &BindingFilePlace::file_offset);
  field("size", &BindingFilePlace::size);
}

// The return type is deduced because the array length differs per enumeration. The views refer to
// string literals, so they stay valid after the returned array is gone.
constexpr auto enumerator_names(std::type_identity<RuntimeError::Kind>) {
  using enum RuntimeError::Kind;
  // The pair type is spelled out because a braced row has no type to deduce from. The length is
  // counted from the rows, so a new enumerator without a row still compiles and is simply missing
  // from the table.
  return std::to_array<std::pair<RuntimeError::Kind, std::string_view>>({
      {Text, "Text"},
      {Narrowing, "Narrowing"},
      {Exchange, "Exchange"},
  });
}

constexpr auto enumerator_names(std::type_identity<LayoutTransferRef::Phase>) {
  using enum LayoutTransferRef::Phase;
  return std::to_array<std::pair<LayoutTransferRef::Phase, std::string_view>>({
      {Input, "Input"},
      {Output, "Output"},
  });
}

constexpr auto enumerator_names(std::type_identity<LayoutPlace::Direction>) {
  using enum LayoutPlace::Direction;
  return std::to_array<std::pair<LayoutPlace::Direction, std::string_view>>({
      {Input, "Input"},
      {Output, "Output"},
      {Command, "Command"},
  });
}

constexpr auto enumerator_names(std::type_identity<HazardCause>) {
  using enum HazardCause;
  return std::to_array<std::pair<HazardCause, std::string_view>>({
      {PacketWords, "PacketWords"},
      {Data, "Data"},
      {CommandWord, "CommandWord"},
  });
}

constexpr auto enumerator_names(std::type_identity<LayoutHazard::Memory>) {
  using enum LayoutHazard::Memory;
  return std::to_array<std::pair<LayoutHazard::Memory, std::string_view>>({
      {Tile, "Tile"},
      {Host, "Host"},
  });
}

constexpr auto enumerator_names(std::type_identity<GraphWarning::Kind>) {
  using enum GraphWarning::Kind;
  return std::to_array<std::pair<GraphWarning::Kind, std::string_view>>({
      {ShapeMismatch, "ShapeMismatch"},
      {UncoveredFileBytes, "UncoveredFileBytes"},
  });
}

// Shares two enumerator names with `HazardCause`; each `using enum` is local to its function, so
// they don't clash.
constexpr auto enumerator_names(std::type_identity<ReservedTileRange::Use>) {
  using enum ReservedTileRange::Use;
  return std::to_array<std::pair<ReservedTileRange::Use, std::string_view>>({
      {PacketWords, "PacketWords"},
      {CommandWord, "CommandWord"},
  });
}

constexpr auto enumerator_names(std::type_identity<HostDirection>) {
  using enum HostDirection;
  return std::to_array<std::pair<HostDirection, std::string_view>>({
      {CommandRead, "CommandRead"},
      {ToTile, "ToTile"},
      {ToHost, "ToHost"},
  });
}

constexpr auto enumerator_names(std::type_identity<HostProgramRole>) {
  using enum HostProgramRole;
  return std::to_array<std::pair<HostProgramRole, std::string_view>>({
      {Complete, "Complete"},
      {Coordinator, "Coordinator"},
      {Source, "Source"},
  });
}

// `None` has a row like the others, so a failure that concerns no particular value still has a
// printable name.
constexpr auto enumerator_names(std::type_identity<RegionSliceField>) {
  using enum RegionSliceField;
  return std::to_array<std::pair<RegionSliceField, std::string_view>>({
      {None, "None"},
      {Tile, "Tile"},
      {TileAddress, "TileAddress"},
      {FileOffset, "FileOffset"},
      {Size, "Size"},
  });
}

}  // namespace vorelk_runtime
