/*
 * Words layout hazards and graph warnings as text for messages. hazard_message() says which bytes
 * are overwritten, by what and when, and hazard_note() adds where the overwriting data belongs if
 * that is another place. graph_warning_message() covers bindings whose shape or file bytes do not
 * match their region slices. Bindings and slices are looked up by index without a check, so the
 * hazard or warning must belong to the graph passed with it.
 */
#include "listing/hazard_text.hpp"

#include <cstdint>

#include "text/integer_text.hpp"

namespace hostx {
namespace {

namespace rt = vorelk_runtime;
using Direction = rt::LayoutPlace::Direction;

// Every direction but Input selects the outputs, so a Command place must be handled before this is
// called, as place_name() and place_with_range() do.
const vorelk_package::Binding& binding_of(const rt::ExecutableGraph& graph, Direction direction,
                                          std::uint32_t binding) {
  return direction == Direction::Input ? graph.host_inputs[binding] : graph.host_outputs[binding];
}

std::string binding_name(const rt::ExecutableGraph& graph, Direction direction,
                         std::uint32_t binding) {
  return std::string(direction == Direction::Input ? "host input '" : "host output '") +
         binding_of(graph, direction, binding).name + "'";
}

// `end` is one past the last byte: a slice at address 100 with size 16 ends at 116.
std::string range_text(std::uint64_t begin, std::uint64_t end) {
  return hex(begin) + ".." + hex(end);
}

// The place with where it lies in tile memory.
std::string place_with_range(const rt::ExecutableGraph& graph, const rt::LayoutPlace& place) {
  // The command word has no binding or region slice to look up, so its name stands alone.
  if (place.direction == Direction::Command) {
    return place_name(graph, place);
  }
  const auto& slice = binding_of(graph, place.direction, place.binding).slices[place.region_slice];
  return place_name(graph, place) + " (tile " + std::to_string(slice.tile) + ", " +
         range_text(slice.tile_address, std::uint64_t{slice.tile_address} + slice.size) + ")";
}

std::string transfer_name(const rt::LayoutTransferRef& transfer) {
  return std::string(transfer.phase == rt::LayoutTransferRef::Phase::Input ? "input transfer "
                                                                           : "output transfer ") +
         std::to_string(transfer.index);
}

const char* cause_words(rt::HazardCause cause) {
  switch (cause) {
    case rt::HazardCause::PacketWords:
      return "the packet words";
    case rt::HazardCause::Data:
      return "the data";
    case rt::HazardCause::CommandWord:
      return "the command word";
  }
  // Reached only by a value that is none of the causes above.
  return "";
}

}  // namespace

std::string place_name(const rt::ExecutableGraph& graph, const rt::LayoutPlace& place) {
  if (place.direction == Direction::Command) {
    return "the command word";
  }
  return binding_name(graph, place.direction, place.binding) + " region slice " +
         std::to_string(place.region_slice);
}

std::string hazard_message(const rt::ExecutableGraph& graph, const rt::LayoutHazard& hazard) {
  const bool host = hazard.memory == rt::LayoutHazard::Memory::Host;
  std::string text = place_with_range(graph, hazard.place) + ": " +
                     (host ? "host bytes " : "bytes ") + range_text(hazard.begin, hazard.end) +
                     " are overwritten by " + cause_words(hazard.cause) + " of " +
                     transfer_name(hazard.writer);
  // With a delivering transfer the bytes had arrived and are then lost; without one they are
  // overwritten while still waiting to be sent.
  if (hazard.delivered_by) {
    text += " after they arrive with " + transfer_name(*hazard.delivered_by);
  } else {
    text += " before they are sent";
  }
  return text;
}

std::optional<std::string> hazard_note(const rt::ExecutableGraph& graph,
                                       const rt::LayoutHazard& hazard) {
  // Only the data cause has a place of its own to name, and when that is the damaged place itself
  // the note would add nothing to the message.
  if (hazard.cause != rt::HazardCause::Data || hazard.writer_place == hazard.place) {
    return std::nullopt;
  }
  return "the data of " + place_with_range(graph, hazard.writer_place) + ", moved by " +
         transfer_name(hazard.writer) + ", lands there";
}

std::string graph_warning_message(const rt::ExecutableGraph& graph,
                                  const rt::GraphWarning& warning) {
  const auto& binding = binding_of(graph, warning.direction, warning.binding);
  const std::string name = binding_name(graph, warning.direction, warning.binding);
  // The kind decides what the two numbers mean. For a shape mismatch `begin` is the size the shape
  // gives and `end` is where the region slices end; otherwise they bound a range of file bytes.
  if (warning.kind == rt::GraphWarning::Kind::ShapeMismatch) {
    std::string shape;
    for (const std::uint32_t extent : binding.shape) {
      // Extents 2 and 3 give "2, 3", and a binding without extents gives empty brackets.
      shape += (shape.empty() ? "" : ", ") + std::to_string(extent);
    }
    const std::string bytes =
        warning.begin == UINT64_MAX
            ? "more than 2^64 - 1 bytes"
            : std::to_string(warning.begin) + (warning.begin == 1 ? " byte" : " bytes");
    return name + ": " + binding.dtype + " of shape [" + shape + "] is " + bytes +
           ", but its region slices end at byte " + std::to_string(warning.end);
  }
  return name + ": file bytes " + range_text(warning.begin, warning.end) +
         " lie in no region slice and are never " +
         (warning.direction == Direction::Input ? "staged" : "written");
}

}  // namespace hostx
