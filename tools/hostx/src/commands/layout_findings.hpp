#pragma once

// What the tool says of a layout before it runs: every hazard of its programs (a write that
// lands on bytes still needed) and every inconsistency of its graph, each placed in the graph
// file at the region slice or binding it is about, in the compilers' form.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_result.hpp"
#include "commands/laid_out_graph.hpp"
#include "text/diagnostic.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {

// One hazard or inconsistency, and the notes that go with it (the place of the other write).
struct Finding {
  Diagnostic where;
  std::vector<Diagnostic> notes;
};

struct LayoutFindings {
  vorelk_runtime::LayoutHazards found;
  std::vector<Finding> hazards;   // by found.hazards
  std::vector<Finding> warnings;  // by found.warnings
};

// The findings of `laid_out` with its programs run in `mode`; the runtime's refusal as what the
// subcommand reports otherwise (EXIT_REFUSED).
[[nodiscard]] std::expected<LayoutFindings, CommandResult> find_layout_findings(
    const LaidOutGraph& laid_out, vorelk_runtime::ProgramMode mode);

// Every finding as its line, "FILE:LINE:COLUMN: <severity>: MESSAGE", then its notes, escaped;
// each line ends in a newline.
[[nodiscard]] std::string finding_lines(const LayoutFindings& findings, std::string_view severity);

// "2 hazards and 1 inconsistency found", "no hazards found".
[[nodiscard]] std::string findings_count(const LayoutFindings& findings);

}  // namespace hostx
