#pragma once

// The one line the tool reports for a command line that its parser refused, in the tool's own
// words: the parser's are never shown.

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace hostx {

// What is wrong with the command line that `error` refused, naming the option or argument:
// with no subcommand, a misspelt subcommand, an unknown option or the missing subcommand; within
// one, first an argument it has no use for (an unknown option, with the nearest known one where
// one is close, or one argument too many), then a required argument or option that is missing,
// an option given more than once or without its value, or a flag given a value.
[[nodiscard]] std::string usage_error_message(const CLI::App& tool, const CLI::ParseError& error);

}  // namespace hostx
