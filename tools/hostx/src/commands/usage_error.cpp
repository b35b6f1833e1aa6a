#include "commands/usage_error.hpp"

#include <CLI/CLI.hpp>
#include <vector>

namespace hostx {
namespace {

// The tool's subcommands in the order they were added: "layout, program, decode or map".
std::string subcommand_names(const CLI::App& tool) {
  const std::vector<const CLI::App*> subcommands = tool.get_subcommands(
      [](const CLI::App* subcommand) { return !subcommand->get_name().empty(); });
  std::string names;
  for (std::size_t index = 0; index < subcommands.size(); ++index) {
    if (index > 0) {
      names += index + 1 == subcommands.size() ? " or " : ", ";
    }
    names += subcommands[index]->get_name();
  }
  return names;
}

}  // namespace

std::string usage_error_message(const CLI::App& tool, const CLI::ParseError& error) {
  // Without a subcommand CLI11 reports only that one is missing, even when what stands in its
  // place is a misspelt subcommand or an unknown option.
  const std::vector<std::string> unused_arguments = tool.remaining();
  // The tool itself requires nothing else, so its RequiredError is about the subcommand.
  const bool subcommand_missing =
      tool.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  if (!subcommand_missing) {
    return error.what();
  }
  if (unused_arguments.empty()) {
    return "a subcommand is required: " + subcommand_names(tool) + " (see --help)";
  }
  if (unused_arguments.front().starts_with('-')) {
    return "unknown option " + unused_arguments.front();
  }
  return "unknown subcommand " + unused_arguments.front() + " (expected " + subcommand_names(tool) +
         ")";
}

}  // namespace hostx
