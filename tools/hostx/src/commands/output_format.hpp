#pragma once

// The --format option of the subcommands that print either text for people or JSON.

#include <expected>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace hostx {

enum class OutputFormat { Text, Json };

// Adds --format to `command`, taking its value into `format`.
CLI::Option* add_format_option(CLI::App& command, std::string& format);

// The format named by the option's value, or the message for a value that names none.
[[nodiscard]] std::expected<OutputFormat, std::string> format_named(const std::string& name);

}  // namespace hostx
