// vorelk-hostx: reads graphs from JSON and shows their host layouts, assembles and lists the tile
// program of one host transfer, decodes instruction and header words, and draws host memory as
// an SVG map. Each subcommand's options and action live in its own file under commands/; this
// file puts them on one command line, runs the one that was named and writes what it returns.

#include <CLI/CLI.hpp>
#include <array>
#include <csignal>
#include <exception>
#include <new>
#include <sstream>

#include "commands/check_command.hpp"
#include "commands/command_result.hpp"
#include "commands/decode_command.hpp"
#include "commands/layout_command.hpp"
#include "commands/map_command.hpp"
#include "commands/program_command.hpp"
#include "commands/run_command.hpp"
#include "commands/usage_error.hpp"
#include "output/standard_streams.hpp"

namespace {

constexpr const char* TOOL_NOTE =
    "Numbers are decimal or 0x hex. Exit status: 0 on success, 1 when the runtime refuses the\n"
    "graph or program, 2 for bad usage, input that cannot be read or output that cannot be\n"
    "written. Errors go to standard error as one line: \"GRAPH.json:LINE:COLUMN: error: ...\"\n"
    "about a graph file (\"GRAPH.json: error: ...\" where no place applies), \"vorelk-hostx:\n"
    "error: ...\" otherwise.";

int run(int argc, char** argv) {
  CLI::App app{"Shows the host layouts of Vorelk graphs and the tile programs of host transfers.",
               "vorelk-hostx"};
  app.set_version_flag("--version", "vorelk-hostx " VORELK_HOSTX_VERSION,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  const std::array subcommands = {hostx::add_layout_command(app), hostx::add_program_command(app),
                                  hostx::add_decode_command(app), hostx::add_map_command(app),
                                  hostx::add_run_command(app),    hostx::add_check_command(app)};
  // Set last: subcommands would take the tool's note as their own.
  app.footer(TOOL_NOTE);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) {
      hostx::report_error(hostx::Diagnostic{{}, {}, hostx::usage_error_message(app, error)});
      return hostx::EXIT_BAD_INPUT;
    }
    // --help or --version: CLI11 writes the text, which goes out like any other output.
    std::ostringstream out;
    std::ostringstream unused;
    app.exit(error, out, unused);
    return hostx::write_result({hostx::EXIT_SUCCEEDED, out.str(), {}});
  }
  for (const hostx::Subcommand& subcommand : subcommands) {
    if (*subcommand.parser) {
      return hostx::write_result(subcommand.run());
    }
  }
  // Not reached: the parser requires exactly one subcommand.
  return hostx::EXIT_BAD_INPUT;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must be a write error to report, not the end of the tool.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Running out of memory anywhere, the graph's records included, ends here: their memory is
    // given back as the exception leaves them, and the line is written without asking for more.
    hostx::report_error(hostx::Diagnostic{{}, {}, "out of memory"});
  } catch (const std::exception& exception) {
    hostx::report_error(hostx::Diagnostic{{}, {}, exception.what()});
  }
  return hostx::EXIT_BAD_INPUT;
}
