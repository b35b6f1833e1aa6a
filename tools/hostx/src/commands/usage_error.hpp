#pragma once

// The one line the tool reports for a command line that its parser refused.

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace hostx {

// `error`'s own message, except where no subcommand was named: then what stands in its place,
// a misspelt subcommand or an unknown option, or that a subcommand is required, naming the
// tool's subcommands.
[[nodiscard]] std::string usage_error_message(const CLI::App& tool, const CLI::ParseError& error);

}  // namespace hostx
