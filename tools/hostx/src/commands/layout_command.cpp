/*
 * Lays out a graph file, looks for hazards in the layout, and only then prints it. The callback
 * made by add_layout_command resolves the format name and calls run_layout, where the first step
 * that fails supplies the result. The findings travel in the result's `warnings`, apart from the
 * layout itself.
 */
#include "commands/layout_command.hpp"

#include <CLI/CLI.hpp>
#include <memory>

#include "commands/laid_out_graph.hpp"
#include "commands/layout_findings.hpp"
#include "commands/result_printer.hpp"

namespace hostx {
namespace {

constexpr const char* LAYOUT_NOTE =
    "Hazards of the layout (writes of its own programs onto bytes still needed, as `check` lists\n"
    "them) go to standard error as warnings. Exit status: 0 on success, 1 when the runtime\n"
    "refuses the layout (or, with --werror, when it has a hazard), 2 for a graph file that\n"
    "cannot be read or is not a graph, or output that cannot be written.";

struct LayoutOptions {
  std::string graph_path;
  std::string format = "text";
  bool werror = false;
};

}  // namespace

CommandResult run_layout(const std::string& graph_path, OutputFormat format, bool werror) {
  const auto laid_out = lay_out_graph_file(graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  // A layout that will damage its own data is never silent.
  const auto findings = find_layout_findings(*laid_out, {});
  if (!findings) {
    return findings.error();
  }
  const bool found = !findings->hazards.empty() || !findings->warnings.empty();
  // This has to come before the printer is called, because the JSON printer writes straight to
  // standard output and a refused layout must print nothing there. One graph inconsistency with no
  // hazard is enough to refuse.
  if (werror && found) {
    return {EXIT_REFUSED, {}, {}, finding_lines(*findings, "error")};
  }
  CommandResult result = printer_for(format).layout(*laid_out);
  // Set after printing, since layout() returns a whole new result; the warnings are therefore kept
  // even when that result carries an error.
  result.warnings = finding_lines(*findings, "warning");
  return result;
}

Subcommand add_layout_command(CLI::App& tool) {
  // Shared with the callback, because CLI11 holds references to these fields until the command
  // line is parsed.
  const auto options = std::make_shared<LayoutOptions>();
  CLI::App* const command =
      tool.add_subcommand("layout", "Print the host layout of a graph read from JSON");
  command->add_option("GRAPH.json", options->graph_path, GRAPH_FILE_DESCRIPTION)
      ->required()
      ->type_name("");
  add_format_option(*command, options->format);
  command->add_flag("--werror", options->werror,
                    "Refuse the layout when it has a hazard or its graph an inconsistency");
  command->footer(LAYOUT_NOTE);
  return {command, [options] {
            const auto format = format_named(options->format);
            return format ? run_layout(options->graph_path, *format, options->werror)
                          : tool_failure(EXIT_BAD_INPUT, format.error());
          }};
}

}  // namespace hostx
