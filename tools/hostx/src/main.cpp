// vorelk-hostx: reads graphs from JSON and shows their host layouts, assembles and lists the tile
// program of one host transfer, decodes instruction and header words, and draws host memory as
// an SVG map. The subcommands live in the core library; this file parses the command line and
// writes what they return.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "output_writing.hpp"

namespace {

using hostx::CommandResult;
using hostx::EXIT_BAD_INPUT;
using hostx::OutputFormat;

constexpr const char* TOOL_NOTE =
    "Numbers are decimal or 0x hex. Exit status: 0 on success, 1 when the runtime refuses the\n"
    "graph or program, 2 for bad usage, input that cannot be read or output that cannot be\n"
    "written. Errors go to standard error as one line: \"error: ...\".";
constexpr const char* LAYOUT_NOTE =
    "Exit status: 0 on success, 1 when the runtime refuses the layout, 2 for a graph file that\n"
    "cannot be read or is not a graph, or output that cannot be written.";
constexpr const char* PROGRAM_NOTE =
    "Numbers are decimal or 0x hex. Exit status: 0 when the program assembles and verifies, 1\n"
    "when the runtime refuses to assemble it (nothing is listed) or the verifier refuses it (it\n"
    "is listed with the verifier's message), 2 for bad usage.";
constexpr const char* DECODE_NOTE =
    "Words are decimal or 0x hex, 32 bits each. Exit status: 0 when every word decodes, 1 when a\n"
    "pair of words is not a header (every line is still printed), 2 for bad usage.";
constexpr const char* MAP_NOTE =
    "The map is written to a temporary file beside MAP.svg and renamed at the end: MAP.svg is\n"
    "never left half written. Exit status: 0 on success, 1 when the runtime refuses the layout,\n"
    "2 for a graph file that cannot be read or is not a graph, or a map that cannot be written.";
constexpr const char* SUBCOMMAND_NAMES = "layout, program, decode or map";

// Writes "error: <message>" as one line on standard error; nothing more can be done when that
// fails too.
void report_error(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// Prints what a command returned and gives the exit status; output that cannot be written turns
// into an error.
int finish(const CommandResult& result) {
  if (!result.output.empty()) {
    if (const auto written = hostx::write_standard_output(result.output); !written) {
      report_error(written.error());
      return EXIT_BAD_INPUT;
    }
  }
  if (!result.error.empty()) {
    report_error(result.error);
  }
  return result.exit_status;
}

OutputFormat format_named(const std::string& name) {
  return name == "json" ? OutputFormat::Json : OutputFormat::Text;
}

CLI::Option* add_format_option(CLI::App& command, std::string& format) {
  return command.add_option("--format", format, "Output format: text (default) or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->type_name("FORMAT");
}

int run(int argc, char** argv) {
  CLI::App app{"Shows the host layouts of Vorelk graphs and the tile programs of host transfers.",
               "vorelk-hostx"};
  app.set_version_flag("--version", "vorelk-hostx " VORELK_HOSTX_VERSION,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);

  std::string graph_path;
  std::string format = "text";

  CLI::App* const layout =
      app.add_subcommand("layout", "Print the host layout of a graph read from JSON");
  layout->add_option("GRAPH.json", graph_path, "The graph")->required()->type_name("");
  add_format_option(*layout, format);
  layout->footer(LAYOUT_NOTE);

  hostx::ProgramArguments program_arguments;
  CLI::App* const program = app.add_subcommand(
      "program", "Assemble the tile program of one host transfer in one role and list it");
  program
      ->add_option("--direction", program_arguments.direction,
                   "Transfer direction: command-read, to-tile or to-host")
      ->required()
      ->check(CLI::IsMember({"command-read", "to-tile", "to-host"}))
      ->type_name("DIRECTION");
  program
      ->add_option("--role", program_arguments.role,
                   "Program role: complete, coordinator or source")
      ->required()
      ->check(CLI::IsMember({"complete", "coordinator", "source"}))
      ->type_name("ROLE");
  program->add_option("--tile", program_arguments.tile, "Physical tile")
      ->required()
      ->type_name("N");
  program
      ->add_option("--tile-address", program_arguments.tile_address,
                   "Byte address in the tile's memory")
      ->required()
      ->type_name("A");
  program
      ->add_option("--host-offset", program_arguments.host_offset, "Host offset of the first byte")
      ->required()
      ->type_name("H");
  program->add_option("--bytes", program_arguments.bytes, "Number of bytes")
      ->required()
      ->type_name("B");
  program
      ->add_option("--packet-address", program_arguments.packet_address,
                   "Tile address of the packet words (default 0x50160)")
      ->type_name("P");
  program
      ->add_option("--command-address", program_arguments.command_address,
                   "Tile address that receives the command word (default 0x50000)")
      ->type_name("C");
  program
      ->add_option("--zero-read-address", program_arguments.zero_read_address,
                   "Tile address named by the closing zero-byte read (default 0x50020)")
      ->type_name("Z");
  add_format_option(*program, format);
  program->footer(PROGRAM_NOTE);

  std::vector<std::string> words;
  bool headers = false;
  CLI::App* const decode =
      app.add_subcommand("decode", "Decode instruction words, or pairs of header words");
  decode->add_flag("--header", headers, "Decode the words in pairs as host packet headers");
  decode->add_option("WORD", words, "The words")->required()->type_name("");
  decode->footer(DECODE_NOTE);

  std::string map_path;
  CLI::App* const map =
      app.add_subcommand("map", "Draw the host memory of a graph's layout as an SVG picture");
  map->add_option("GRAPH.json", graph_path, "The graph")->required()->type_name("");
  map->add_option("-o,--output", map_path, "The SVG file to write")
      ->required()
      ->type_name("MAP.svg");
  map->footer(MAP_NOTE);
  // Set last: subcommands would take the tool's note as their own.
  app.footer(TOOL_NOTE);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) {
      // Without a subcommand CLI11 reports only that one is missing, even when what stands in
      // its place is a misspelt subcommand or an unknown option.
      const std::vector<std::string> unused_arguments = app.remaining();
      // The tool itself requires nothing else, so its RequiredError is about the subcommand.
      const bool subcommand_missing = app.get_subcommands().empty() &&
                                      dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
      if (!subcommand_missing) {
        report_error(error.what());
      } else if (unused_arguments.empty()) {
        report_error(std::string("a subcommand is required: ") + SUBCOMMAND_NAMES +
                     " (see --help)");
      } else if (unused_arguments.front().starts_with('-')) {
        report_error("unknown option " + unused_arguments.front());
      } else {
        report_error("unknown subcommand " + unused_arguments.front() + " (expected " +
                     SUBCOMMAND_NAMES + ")");
      }
      return EXIT_BAD_INPUT;
    }
    // --help or --version: CLI11 writes the text, which goes out like any other output.
    std::ostringstream out;
    std::ostringstream unused;
    app.exit(error, out, unused);
    return finish({hostx::EXIT_SUCCEEDED, out.str(), {}});
  }

  if (*layout) {
    return finish(hostx::run_layout(graph_path, format_named(format)));
  }
  if (*program) {
    program_arguments.format = format_named(format);
    return finish(hostx::run_program(program_arguments));
  }
  if (*decode) {
    return finish(hostx::run_decode(words, headers));
  }
  return finish(hostx::run_map(graph_path, map_path));
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must be a write error to report, not the end of the tool.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    report_error("out of memory");
  } catch (const std::exception& exception) {
    report_error(exception.what());
  }
  return EXIT_BAD_INPUT;
}
