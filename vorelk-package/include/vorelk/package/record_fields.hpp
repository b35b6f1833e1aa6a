#pragma once

// The vocabulary of the package records, stated once: the name and member of each field of every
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

#include "vorelk/package.hpp"

namespace vorelk_package {

template <class Field>
constexpr void record_fields(std::type_identity<RegionSlice>, Field&& field) {
  field("tile", &RegionSlice::tile);
  field("tile_address", &RegionSlice::tile_address);
  field("file_offset", &RegionSlice::file_offset);
  field("size", &RegionSlice::size);
}

template <class Field>
constexpr void record_fields(std::type_identity<Binding>, Field&& field) {
  field("name", &Binding::name);
  field("dtype", &Binding::dtype);
  field("shape", &Binding::shape);
  field("slices", &Binding::slices);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostPage>, Field&& field) {
  field("index", &HostPage::index);
  field("size", &HostPage::size);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostSlice>, Field&& field) {
  field("page", &HostSlice::page);
  field("page_offset", &HostSlice::page_offset);
  field("file_offset", &HostSlice::file_offset);
  field("size", &HostSlice::size);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostCall>, Field&& field) {
  field("name", &HostCall::name);
  field("command", &HostCall::command);
  field("phases", &HostCall::phases);
  field("inputs", &HostCall::inputs);
  field("outputs", &HostCall::outputs);
}

template <class Field>
constexpr void record_fields(std::type_identity<HostExchange>, Field&& field) {
  field("startup_mark", &HostExchange::startup_mark);
  field("command_page", &HostExchange::command_page);
  field("command_offset", &HostExchange::command_offset);
  field("pages", &HostExchange::pages);
  field("attach_order", &HostExchange::attach_order);
  field("calls", &HostExchange::calls);
}

}  // namespace vorelk_package
