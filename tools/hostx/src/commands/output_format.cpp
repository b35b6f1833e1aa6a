#include "commands/output_format.hpp"

#include <CLI/CLI.hpp>

namespace hostx {

CLI::Option* add_format_option(CLI::App& command, std::string& format) {
  return command.add_option("--format", format, "Output format: text (default) or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->type_name("FORMAT");
}

OutputFormat format_named(const std::string& name) {
  return name == "json" ? OutputFormat::Json : OutputFormat::Text;
}

}  // namespace hostx
