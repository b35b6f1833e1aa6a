/*
 * Turns a layout failure into a diagnostic that points into the graph file. layout_refusal asks
 * the runtime to locate the failure from the graph, and located_refusal joins the error with its
 * reason and takes a path and position from place_of. That search goes from binding to slice to
 * value and stops at the last level it can resolve.
 */
#include "commands/layout_refusal.hpp"

#include <optional>
#include <string>

#include "json/json_path.hpp"

namespace hostx {
namespace {

using vorelk_runtime::HostDirection;
using vorelk_runtime::HostLayoutFailure;
using vorelk_runtime::RegionSliceField;

// An empty path without a position stands for a failure tied to no place in the file.
struct FilePlace {
  std::string path;
  std::optional<TextPosition> position;
};

// The value a field of a region slice names, when it names one.
std::optional<SliceValue> slice_value(RegionSliceField field) {
  switch (field) {
    case RegionSliceField::Tile:
      return SliceValue::Tile;
    case RegionSliceField::TileAddress:
      return SliceValue::TileAddress;
    case RegionSliceField::FileOffset:
      return SliceValue::FileOffset;
    case RegionSliceField::Size:
      return SliceValue::Size;
    case RegionSliceField::None:
      break;
  }
  return std::nullopt;
}

// The deepest place the failure names that the file has: the slice's value, the slice, the
// binding, or none.
FilePlace place_of(const GraphFile& file, const HostLayoutFailure& failure) {
  const bool input = failure.direction == HostDirection::ToTile;
  if ((!input && failure.direction != HostDirection::ToHost) || !failure.binding) {
    return {};
  }
  const auto& bindings = input ? file.positions.host_inputs : file.positions.host_outputs;
  FilePlace place{element_path(input ? "host_inputs" : "host_outputs", *failure.binding), {}};
  // The path is already set here, so an index past the recorded positions still names the binding,
  // only without a text position.
  if (*failure.binding >= bindings.size()) {
    return place;
  }
  const BindingPositions& binding = bindings[*failure.binding];
  place.position = binding.binding;
  if (!failure.region_slice || *failure.region_slice >= binding.slices.size()) {
    return place;
  }
  const SlicePositions& slice = binding.slices[*failure.region_slice];
  place.path = element_path(member_path(place.path, "slices"), *failure.region_slice);
  place.position = slice.slice;
  if (const auto value = slice_value(failure.field)) {
    // SliceValue serves as the index into both the key names and the recorded positions, so the
    // order of all three must agree.
    const auto index = static_cast<std::size_t>(*value);
    place.path = member_path(place.path, SLICE_VALUE_KEYS[index]);
    place.position = slice.values[index];
  }
  return place;
}

}  // namespace

Diagnostic located_refusal(const GraphFile& file, const HostLayoutFailure& failure) {
  std::string message = failure.error.message();
  // A reason equal to the error's message is left out, so the same sentence is not printed twice.
  if (!failure.reason.empty() && failure.reason != message) {
    message += ": " + failure.reason;
  }
  const FilePlace place = place_of(file, failure);
  return {file.name, place.position, message_at_path(place.path, message)};
}

Diagnostic layout_refusal(const GraphFile& file, const vorelk_runtime::RuntimeError& error) {
  const auto failure = vorelk_runtime::locate_host_layout_failure(file.graph);
  // Without a located failure, the runtime's error is reported against the file name alone.
  if (!failure) {
    return {file.name, {}, error.message()};
  }
  return located_refusal(file, *failure);
}

}  // namespace hostx
