/*
 * Registers the format option as a plain string and translates its value in a separate step, so a
 * bad name becomes an ordinary message for the calling command to return.
 */
#include "commands/output_format.hpp"

#include <CLI/CLI.hpp>

#include "text/shown_text.hpp"

namespace hostx {

CLI::Option* add_format_option(CLI::App& command, std::string& format) {
  return command.add_option("--format", format, "Output format: text (default) or json")
      ->type_name("FORMAT");
}

std::expected<OutputFormat, std::string> format_named(const std::string& name) {
  // Names match exactly, so "JSON" is rejected.
  if (name == "text") {
    return OutputFormat::Text;
  }
  if (name == "json") {
    return OutputFormat::Json;
  }
  return std::unexpected("--format: " + shown_text(name) + " is not one of text, json");
}

}  // namespace hostx
