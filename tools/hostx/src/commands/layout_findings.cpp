/*
 * Asks the runtime for the hazards and warnings of a layout and turns each into a message placed
 * in the graph file. find_layout_findings builds the list, finding_lines renders it under a
 * severity the caller picks, and findings_count sums it up. Positions are looked up with bounds
 * checks, so a finding whose place is unknown is still reported, only without a line and column.
 */
#include "commands/layout_findings.hpp"

#include <optional>
#include <utility>

#include "listing/hazard_text.hpp"
#include "output/standard_streams.hpp"

namespace hostx {
namespace {

namespace rt = vorelk_runtime;
using Direction = rt::LayoutPlace::Direction;

const BindingPositions* binding_at(const GraphPositions& positions, Direction direction,
                                   std::uint32_t binding) {
  // Any direction other than Input selects the outputs, which is why place_position turns Command
  // away before calling here. An index past the recorded positions gives null, as when `positions`
  // was left empty.
  const auto& bindings =
      direction == Direction::Input ? positions.host_inputs : positions.host_outputs;
  return binding < bindings.size() ? &bindings[binding] : nullptr;
}

// The opening brace of the place's region slice; none for the command word.
std::optional<TextPosition> place_position(const GraphPositions& positions,
                                           const rt::LayoutPlace& place) {
  if (place.direction == Direction::Command) {
    return std::nullopt;
  }
  const BindingPositions* binding = binding_at(positions, place.direction, place.binding);
  if (binding == nullptr || place.region_slice >= binding->slices.size()) {
    return std::nullopt;
  }
  return binding->slices[place.region_slice].slice;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::expected<LayoutFindings, CommandResult> find_layout_findings(const LaidOutGraph& laid_out,
                                                                  rt::ProgramMode mode) {
  auto found =
      rt::find_layout_hazards(laid_out.graph, laid_out.layout, rt::FIXED_HOST_TILE_ADDRESSES, mode);
  if (!found) {
    // A refusal of the search as a whole concerns no single binding, so it names the file without
    // a position.
    return std::unexpected(CommandResult{
        EXIT_REFUSED, {}, Diagnostic{laid_out.file_name, {}, found.error().message()}, {}});
  }
  // `found` is moved from here, so the loops below read findings.found. They add one entry per
  // record in the same order, which keeps hazards[i] matched to found.hazards[i].
  LayoutFindings findings{std::move(*found), {}, {}};
  const auto& graph = laid_out.graph;
  const auto& positions = laid_out.positions;
  findings.hazards.reserve(findings.found.hazards.size());
  for (const rt::LayoutHazard& hazard : findings.found.hazards) {
    Finding finding{Diagnostic{laid_out.file_name, place_position(positions, hazard.place),
                               hazard_message(graph, hazard)},
                    {}};
    // The hazard is placed at the bytes that are damaged, and its note at the slice whose transfer
    // does the writing.
    if (auto note = hazard_note(graph, hazard)) {
      finding.notes.push_back(Diagnostic{
          laid_out.file_name, place_position(positions, hazard.writer_place), std::move(*note)});
    }
    findings.hazards.push_back(std::move(finding));
  }
  for (const rt::GraphWarning& warning : findings.found.warnings) {
    const BindingPositions* binding = binding_at(positions, warning.direction, warning.binding);
    findings.warnings.push_back(
        Finding{Diagnostic{laid_out.file_name,
                           binding != nullptr ? std::optional(binding->binding) : std::nullopt,
                           graph_warning_message(graph, warning)},
                {}});
  }
  return findings;
}

std::string finding_lines(const LayoutFindings& findings, std::string_view severity) {
  std::string lines;
  // Hazards come before inconsistencies whatever the severity, and notes keep the label "note"
  // even under "error". One hazard with a note and one inconsistency make three lines.
  for (const auto* list : {&findings.hazards, &findings.warnings}) {
    for (const Finding& finding : *list) {
      lines += diagnostic_line(finding.where, severity);
      lines += '\n';
      for (const Diagnostic& note : finding.notes) {
        lines += diagnostic_line(note, "note");
        lines += '\n';
      }
    }
  }
  return lines;
}

std::string findings_count(const LayoutFindings& findings) {
  if (findings.hazards.empty() && findings.warnings.empty()) {
    return "no hazards found";
  }
  std::string text;
  if (!findings.hazards.empty()) {
    text = plural(findings.hazards.size(), "hazard", "hazards");
  }
  if (!findings.warnings.empty()) {
    // The joining word is added only after a hazard count: 2 and 1 give "2 hazards and 1
    // inconsistency", 0 and 1 give "1 inconsistency".
    text += (text.empty() ? "" : " and ") +
            plural(findings.warnings.size(), "inconsistency", "inconsistencies");
  }
  return text + " found";
}

}  // namespace hostx
