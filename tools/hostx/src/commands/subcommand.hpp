#pragma once

// A subcommand as each command's file adds it to the tool's command line: its parser, which
// holds its options, and its action over what was parsed.

#include <functional>

#include "commands/command_result.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace hostx {

struct Subcommand {
  CLI::App* parser = nullptr;  // *parser is true once the command line named the subcommand
  std::function<CommandResult()> run;
};

}  // namespace hostx
