#include "json/hazard_json.hpp"

#include <string>

#include "listing/hazard_text.hpp"
#include "text/record_names.hpp"

namespace hostx {
namespace {

namespace rt = vorelk_runtime;
namespace dv = vorelk_device;
using nlohmann::ordered_json;
using Direction = rt::LayoutPlace::Direction;

const char* direction_name(Direction direction) {
  switch (direction) {
    case Direction::Input:
      return "input";
    case Direction::Output:
      return "output";
    case Direction::Command:
      return "command";
  }
  return "";
}

const std::string& binding_name(const rt::ExecutableGraph& graph, Direction direction,
                                std::uint32_t binding) {
  return (direction == Direction::Input ? graph.host_inputs : graph.host_outputs)[binding].name;
}

std::string_view place_binding_name(const rt::ExecutableGraph& graph,
                                    const rt::LayoutPlace& place) {
  return place.direction == Direction::Command
             ? std::string_view()
             : binding_name(graph, place.direction, place.binding);
}

}  // namespace

ordered_json place_json(const rt::LayoutPlace& place, std::string_view name) {
  if (place.direction == Direction::Command) {
    return {{"direction", "command"}, {"binding", nullptr}, {"region_slice", nullptr}};
  }
  return {{"direction", direction_name(place.direction)},
          {"binding", {{"index", place.binding}, {"name", name}}},
          {"region_slice", place.region_slice}};
}

ordered_json transfer_json(const rt::LayoutTransferRef& transfer) {
  return {{"direction", transfer.phase == rt::LayoutTransferRef::Phase::Input ? "input" : "output"},
          {"index", transfer.index}};
}

const char* cause_name(rt::HazardCause cause) {
  switch (cause) {
    case rt::HazardCause::PacketWords:
      return "packet_words";
    case rt::HazardCause::Data:
      return "data";
    case rt::HazardCause::CommandWord:
      return "command_word";
  }
  return "";
}

ordered_json hazards_to_json(const rt::ExecutableGraph& graph, const rt::LayoutHazards& found) {
  ordered_json hazards = ordered_json::array();
  for (const rt::LayoutHazard& hazard : found.hazards) {
    hazards.push_back({{"place", place_json(hazard.place, place_binding_name(graph, hazard.place))},
                       {"memory", declared_name(hazard.memory, "Host")},
                       {"tile", hazard.tile},
                       {"begin", hazard.begin},
                       {"end", hazard.end},
                       {"transfer", transfer_json(hazard.writer)},
                       {"cause", cause_name(hazard.cause)},
                       {"delivered_by", hazard.delivered_by ? transfer_json(*hazard.delivered_by)
                                                            : ordered_json(nullptr)},
                       {"text", hazard_message(graph, hazard)}});
  }
  ordered_json inconsistencies = ordered_json::array();
  for (const rt::GraphWarning& warning : found.warnings) {
    inconsistencies.push_back(
        {{"kind", warning.kind == rt::GraphWarning::Kind::ShapeMismatch ? "shape_mismatch"
                                                                        : "uncovered_file_bytes"},
         {"direction", direction_name(warning.direction)},
         {"binding",
          {{"index", warning.binding},
           {"name", binding_name(graph, warning.direction, warning.binding)}}},
         {"begin", warning.begin},
         {"end", warning.end},
         {"text", graph_warning_message(graph, warning)}});
  }
  return {{"hazards", std::move(hazards)}, {"inconsistencies", std::move(inconsistencies)}};
}

void add_damage_terms(ordered_json& entry, const dv::Damage& damage, const dv::RunReport& report) {
  switch (damage.place.kind) {
    case dv::Place::Kind::None:
      entry["place"] = nullptr;
      break;
    case dv::Place::Kind::CommandWord:
      entry["place"] = place_json({Direction::Command, 0, 0}, {});
      break;
    case dv::Place::Kind::InputSlice:
      entry["place"] = place_json({Direction::Input, damage.place.binding, damage.place.slice},
                                  report.inputs[damage.place.binding].name);
      break;
    case dv::Place::Kind::OutputSlice:
      entry["place"] = place_json({Direction::Output, damage.place.binding, damage.place.slice},
                                  report.outputs[damage.place.binding].name);
      break;
  }
  if (!damage.transfer || !damage.cause) {
    entry["transfer"] = nullptr;
    entry["cause"] = nullptr;
    return;
  }
  const bool input = damage.transfer->phase == dv::Phase::Input;
  entry["transfer"] = transfer_json(
      {input ? rt::LayoutTransferRef::Phase::Input : rt::LayoutTransferRef::Phase::Output,
       damage.transfer->index});
  rt::HazardCause cause = rt::HazardCause::Data;
  if (*damage.cause == dv::WriteCause::PacketWords) {
    cause = rt::HazardCause::PacketWords;
  } else if (input && damage.transfer->index == 0 && !report.inputs.empty()) {
    // With host inputs, input transfer 0 is the command read, whose answer is the command word.
    cause = rt::HazardCause::CommandWord;
  }
  entry["cause"] = cause_name(cause);
}

}  // namespace hostx
