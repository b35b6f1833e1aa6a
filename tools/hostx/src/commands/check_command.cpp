/*
 * Implements the check subcommand, from its command-line options to its printed findings. Parsing
 * fills a shared argument object, which the returned callback hands to run_check. That validates
 * the option texts, lays out the graph, searches the layout for findings and prints them, stopping
 * at the first step that fails.
 */
#include "commands/check_command.hpp"

#include <CLI/CLI.hpp>
#include <memory>

#include "commands/laid_out_graph.hpp"
#include "commands/layout_findings.hpp"
#include "commands/result_printer.hpp"
#include "text/integer_text.hpp"

namespace hostx {
namespace {

constexpr const char* CHECK_NOTE =
    "Lists every write of the layout's own programs that lands on bytes still needed (packet\n"
    "words over a region slice, data over the command word or over another slice) and every\n"
    "binding whose shape or region slices disagree with its file. Exit status: 0 when there is\n"
    "none, 1 when there is any or the runtime refuses the layout, 2 for a graph file that cannot\n"
    "be read or is not a graph, or output that cannot be written.";

}  // namespace

CommandResult run_check(const CheckArguments& arguments) {
  const auto format = format_named(arguments.format);
  if (!format) {
    return tool_failure(EXIT_BAD_INPUT, format.error());
  }
  // Parsed even without --split, so a malformed tile number is bad input in either mode.
  const auto coordinator = parse_integer_text_as<std::uint16_t>(arguments.coordinator_tile);
  if (!coordinator) {
    return tool_failure(EXIT_BAD_INPUT, "--coordinator-tile: " + coordinator.error());
  }
  // The error here is already a complete CommandResult, with its own exit status, so it is
  // returned unchanged.
  const auto laid_out = lay_out_graph_file(arguments.graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  const auto findings = find_layout_findings(
      *laid_out,
      vorelk_runtime::ProgramMode{.split = arguments.split, .coordinator_tile = *coordinator});
  if (!findings) {
    return findings.error();
  }
  // Warnings alone also give status 1; the findings still go to the output.
  const int status =
      findings->hazards.empty() && findings->warnings.empty() ? EXIT_SUCCEEDED : EXIT_REFUSED;
  return {status, printer_for(*format).findings(*laid_out, *findings), {}, {}};
}

Subcommand add_check_command(CLI::App& tool) {
  // The options keep references to these fields and write them during parsing, after this function
  // has returned. The callback's copy of the pointer keeps them alive until the command runs.
  const auto arguments = std::make_shared<CheckArguments>();
  CLI::App* const command = tool.add_subcommand(
      "check", "List the hazards of a graph's layout: writes of its programs onto needed bytes");
  command->add_option("GRAPH.json", arguments->graph_path, GRAPH_FILE_DESCRIPTION)
      ->required()
      ->type_name("");
  command->add_flag("--split", arguments->split,
                    "Run each transfer as its coordinator program, then its source program");
  command
      ->add_option("--coordinator-tile", arguments->coordinator_tile,
                   "The tile the coordinator programs run on with --split (default 0)")
      ->type_name("N");
  add_format_option(*command, arguments->format);
  command->footer(CHECK_NOTE);
  return {command, [arguments] { return run_check(*arguments); }};
}

}  // namespace hostx
