#pragma once

// The vocabulary of the compiler records, stated once: the name and member of each field of every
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

#include "vorelk/compiler.hpp"

namespace vorelk_compiler {

template <class Field>
constexpr void record_fields(std::type_identity<TensorId>, Field&& field) {
  field("index", &TensorId::index);
}

template <class Field>
constexpr void record_fields(std::type_identity<OpId>, Field&& field) {
  field("index", &OpId::index);
}

template <class Field>
constexpr void record_fields(std::type_identity<Layout>, Field&& field) {
  field("tensor", &Layout::tensor);
  field("tiles", &Layout::tiles);
  field("sharding", &Layout::sharding);
  field("alignment", &Layout::alignment);
}

template <class Field>
constexpr void record_fields(std::type_identity<Transfer>, Field&& field) {
  field("source_tile", &Transfer::source_tile);
  field("destination_tile", &Transfer::destination_tile);
  field("tensor", &Transfer::tensor);
  field("bytes", &Transfer::bytes);
}

template <class Field>
constexpr void record_fields(std::type_identity<SpecializationKey>, Field&& field) {
  field("operation", &SpecializationKey::operation);
  field("shape", &SpecializationKey::shape);
  field("worker_count", &SpecializationKey::worker_count);
  field("role", &SpecializationKey::role);
  field("alignment", &SpecializationKey::alignment);
}

template <class Field>
constexpr void record_fields(std::type_identity<KernelCommand>, Field&& field) {
  field("tile", &KernelCommand::tile);
  field("output", &KernelCommand::output);
  field("inputs", &KernelCommand::inputs);
  field("specialization", &KernelCommand::specialization);
}

template <class Field>
constexpr void record_fields(std::type_identity<Exchange>, Field&& field) {
  field("transfers", &Exchange::transfers);
}

template <class Field>
constexpr void record_fields(std::type_identity<Compute>, Field&& field) {
  field("op", &Compute::op);
  field("commands", &Compute::commands);
}

template <class Field>
constexpr void record_fields(std::type_identity<ExchangeStaging>, Field&& field) {
  field("phase", &ExchangeStaging::phase);
}

template <class Field>
constexpr void record_fields(std::type_identity<Allocation>, Field&& field) {
  field("tensor", &Allocation::tensor);
  field("tile", &Allocation::tile);
  field("address", &Allocation::address);
  field("size", &Allocation::size);
  field("live_from", &Allocation::live_from);
  field("live_until", &Allocation::live_until);
  field("kind", &Allocation::kind);
}

template <class Field>
constexpr void record_fields(std::type_identity<Schedule>, Field&& field) {
  field("layouts", &Schedule::layouts);
  field("phases", &Schedule::phases);
  field("allocations", &Schedule::allocations);
  field("tile_count", &Schedule::tile_count);
  field("peak_sram", &Schedule::peak_sram);
}

template <class Field>
constexpr void record_fields(std::type_identity<Home>, Field&&) {}

constexpr auto enumerator_names(std::type_identity<Sharding>) {
  using enum Sharding;
  return std::to_array<std::pair<Sharding, std::string_view>>({
      {Replicated, "Replicated"},
      {Rows, "Rows"},
      {Columns, "Columns"},
      {Heads, "Heads"},
  });
}

}  // namespace vorelk_compiler
