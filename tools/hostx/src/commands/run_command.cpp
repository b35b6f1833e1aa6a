/*
 * Turns the options of `run` into one exchange on the virtual device and a report of it. run_run
 * checks the options, lays out the graph file, loads the input files, stages them into host
 * memory, runs the device over that same memory and, with an output folder, collects the outputs
 * from it and writes them. The first failing step ends the command, so no output file is written
 * before the run has finished. Failures become a CommandResult in one of two ways: bad_input for
 * usage and files, graph_refusal for what the graph, the runtime or the device refuses.
 */
#include "commands/run_command.hpp"

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>

#include "commands/laid_out_graph.hpp"
#include "commands/output_format.hpp"
#include "json/json_output.hpp"
#include "json/run_json.hpp"
#include "listing/run_text.hpp"
#include "output/output_target.hpp"
#include "text/integer_text.hpp"
#include "text/shown_text.hpp"
#include "vorelk/device.hpp"

namespace hostx {
namespace {

namespace rt = vorelk_runtime;

constexpr const char* RUN_NOTE =
    "Every host input needs one --input NAME=FILE whose file has exactly the binding's size.\n"
    "With -o DIR each host output's file is written to DIR/NAME; a binding name that is not a\n"
    "plain file name (empty, \".\", \"..\", or holding \"/\") is refused before anything runs.\n"
    "Exit status: 0 when every binding arrived intact, 1 when the run found damage or the\n"
    "runtime or device refused, 2 for bad usage or input files.";

using Bytes = std::vector<std::byte>;

// Also used for output names that cannot be files and for output files that cannot be written, so
// EXIT_BAD_INPUT covers more than inputs.
CommandResult bad_input(std::string message) {
  return tool_failure(EXIT_BAD_INPUT, std::move(message));
}

// A refusal of what the graph file describes: named by the file.
CommandResult graph_refusal(const LaidOutGraph& laid_out, std::string message) {
  return {EXIT_REFUSED, {}, Diagnostic{laid_out.file_name, {}, std::move(message)}};
}

// The whole file in memory, or a message that already names the path, so the caller adds no prefix
// of its own.
std::expected<Bytes, std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(shown_text(path) + ": cannot read: " + std::strerror(errno));
  }
  // Read in blocks: an input file may be as large as a binding.
  Bytes bytes;
  std::array<char, 1 << 16> block{};
  // The last block is usually short: read() then fails, yet gcount() still holds what arrived. A
  // file of 70000 bytes gives 65536, then 4464 with the stream failed, then 0, which ends the
  // loop. Without the gcount() test those 4464 bytes would be lost.
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    const auto* first = reinterpret_cast<const std::byte*>(block.data());
    bytes.insert(bytes.end(), first, first + in.gcount());
  }
  // Reaching the end of the file sets only the fail and eof bits; bad() singles out a real read
  // error, which would otherwise pass for a shorter file.
  if (in.bad()) {
    return std::unexpected(shown_text(path) + ": cannot read");
  }
  return bytes;
}

// The file of each host input, in the graph's order, from the --input options: every binding
// named exactly once, with a file of exactly its size.
std::expected<std::vector<Bytes>, CommandResult> input_files(
    const LaidOutGraph& laid_out, const std::vector<std::string>& given) {
  const rt::ExecutableGraph& graph = laid_out.graph;
  // Asked for before any file is read, so a graph whose inputs cannot be placed is refused as
  // such, whatever the options say.
  const auto places = rt::binding_file_places(graph.host_inputs);
  if (!places) {
    return std::unexpected(graph_refusal(laid_out, places.error().message()));
  }
  // Empty optionals mark inputs not given yet; an empty vector could not, since it is also what an
  // empty file yields.
  std::vector<std::optional<Bytes>> files(graph.host_inputs.size());
  for (const std::string& option : given) {
    // The first '=' splits the option, so a path may hold more of them: "a=b=c" is input "a" from
    // file "b=c".
    const auto equals = option.find('=');
    if (equals == std::string::npos) {
      return std::unexpected(bad_input("--input: " + shown_text(option) + " is not NAME=FILE"));
    }
    const std::string name = option.substr(0, equals);
    const std::string path = option.substr(equals + 1);
    std::optional<std::size_t> index;
    // The search goes on after a match to find a second input of the same name, because the option
    // could then mean either one.
    for (std::size_t b = 0; b < graph.host_inputs.size(); ++b) {
      if (graph.host_inputs[b].name == name) {
        if (index) {
          return std::unexpected(
              bad_input("--input: more than one host input is named " + shown_text(name)));
        }
        index = b;
      }
    }
    if (!index) {
      return std::unexpected(bad_input("--input: no host input is named " + shown_text(name)));
    }
    // Tested before the file is read, so a repeated name is reported even when its second file is
    // unreadable.
    if (files[*index]) {
      return std::unexpected(
          bad_input("--input: host input " + shown_text(name) + " is given twice"));
    }
    auto bytes = read_bytes(path);
    if (!bytes) {
      return std::unexpected(bad_input(bytes.error()));
    }
    const std::uint64_t size = (*places)[*index].size;
    // Neither padded nor cut: one byte too few or too many is refused.
    if (bytes->size() != size) {
      return std::unexpected(bad_input("--input " + shown_text(name) + ": " + shown_text(path) +
                                       " has " + std::to_string(bytes->size()) +
                                       " bytes, host input " + shown_text(name) + " has " +
                                       std::to_string(size)));
    }
    files[*index] = std::move(*bytes);
  }
  std::vector<Bytes> result;
  // Walks the graph's inputs, not the options, so the result is in binding order whatever the
  // order of --input, and the first input left without a file is the one reported.
  for (std::size_t b = 0; b < files.size(); ++b) {
    if (!files[b]) {
      return std::unexpected(bad_input("host input " + shown_text(graph.host_inputs[b].name) +
                                       " has no --input NAME=FILE"));
    }
    result.push_back(std::move(*files[b]));
  }
  return result;
}

// A binding name is not a path: it becomes a file name inside the output folder only when it
// is one, and no two outputs may share a file.
std::optional<CommandResult> refuse_output_names(const rt::ExecutableGraph& graph) {
  for (std::size_t b = 0; b < graph.host_outputs.size(); ++b) {
    const std::string& name = graph.host_outputs[b].name;
    // A NUL is refused as well as a slash, because a path handed on as a C string would end there
    // and name another file.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return bad_input("host output " + shown_text(name) +
                       ": the name is not a plain file name, so -o cannot write it");
    }
    // Looks only at earlier outputs, so each pair is compared once and the message gives the lower
    // index first, counted from 0.
    for (std::size_t other = 0; other < b; ++other) {
      if (graph.host_outputs[other].name == name) {
        return bad_input("host outputs " + std::to_string(other) + " and " + std::to_string(b) +
                         " are both named " + shown_text(name) + ", so -o cannot write both");
      }
    }
  }
  return std::nullopt;
}

std::optional<vorelk_device::TileFill> tile_fill_named(const std::string& name) {
  if (name == "zero") {
    return vorelk_device::TileFill::zero();
  }
  if (name == "pattern") {
    return vorelk_device::TileFill::pattern();
  }
  return std::nullopt;
}

}  // namespace

// The cheap option checks come before the graph file is opened, and the checks on names and inputs
// before host memory is made. Keep new checks ahead of the device run, so that a refused command
// has run nothing.
CommandResult run_run(const RunArguments& arguments) {
  const auto format = format_named(arguments.format);
  if (!format) {
    return bad_input(format.error());
  }
  const auto command = parse_integer_text_as<std::uint32_t>(arguments.command);
  if (!command) {
    return bad_input("--command: " + command.error());
  }
  const auto tile_fill = tile_fill_named(arguments.tile_fill);
  if (!tile_fill) {
    return bad_input("--tile-fill: " + shown_text(arguments.tile_fill) +
                     " is not one of zero, pattern");
  }
  const auto laid_out = lay_out_graph_file(arguments.graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  const rt::ExecutableGraph& graph = laid_out->graph;
  const rt::HostLayout& layout = laid_out->layout;
  // Without an output folder no name becomes a path, so a graph with such names can still be run
  // and reported.
  if (arguments.output_folder) {
    if (auto refused = refuse_output_names(graph)) {
      return *refused;
    }
  }
  auto inputs = input_files(*laid_out, arguments.inputs);
  if (!inputs) {
    return inputs.error();
  }

  auto memory = rt::HostMemory::for_layout(layout);
  if (!memory) {
    return bad_input(memory.error().message());
  }
  // The spans view the buffers in `inputs`, which must stay alive and unresized until staging is
  // done.
  const std::vector<std::span<const std::byte>> input_spans(inputs->begin(), inputs->end());
  if (const auto staged = rt::stage_inputs(layout, graph, input_spans, *command, *memory);
      !staged) {
    return graph_refusal(*laid_out, staged.error().message());
  }
  vorelk_device::RunOptions options;
  options.tile_fill = *tile_fill;
  options.split = arguments.split;
  const auto report = vorelk_device::run_host_exchange(layout, graph, *memory, options);
  if (!report) {
    return graph_refusal(*laid_out, "device: " + report.error().message());
  }

  // Done whether or not the report is intact: damaged outputs are written too, and only the exit
  // status and the report tell of the damage.
  if (arguments.output_folder) {
    const auto places = rt::binding_file_places(graph.host_outputs);
    if (!places) {
      return graph_refusal(*laid_out, places.error().message());
    }
    // One zero-filled buffer for each output, at its full size beforehand, since a span cannot
    // grow what it views.
    std::vector<Bytes> outputs;
    for (const rt::BindingFilePlace& place : *places) {
      outputs.emplace_back(place.size);
    }
    const std::vector<std::span<std::byte>> output_spans(outputs.begin(), outputs.end());
    if (const auto collected = rt::collect_outputs(layout, graph, *memory, output_spans);
        !collected) {
      return graph_refusal(*laid_out, collected.error().message());
    }
    // Starts only after every output has been collected. The first write that fails ends the
    // command without the report, and files written before it stay.
    for (std::size_t b = 0; b < outputs.size(); ++b) {
      const std::string path = *arguments.output_folder + "/" + graph.host_outputs[b].name;
      const std::string_view text(reinterpret_cast<const char*>(outputs[b].data()),
                                  outputs[b].size());
      if (const auto written = write_output_target(path, text); !written) {
        return bad_input(written.error());
      }
    }
  }

  // Damage is a result, not a diagnostic: the report is still returned as the command's text, with
  // EXIT_REFUSED as its status.
  const int status = report->intact() ? EXIT_SUCCEEDED : EXIT_REFUSED;
  if (*format == OutputFormat::Json) {
    return {status, json_output_text(run_to_json(*report)), {}};
  }
  return {status, run_text(*report), {}};
}

Subcommand add_run_command(CLI::App& tool) {
  // The parser keeps references to these fields and fills them after this function has returned.
  // The action's copy of the pointer keeps them alive, so the returned Subcommand must outlive the
  // parse.
  const auto arguments = std::make_shared<RunArguments>();
  CLI::App* const command = tool.add_subcommand(
      "run", "Stage input files, run the layout's programs on the virtual device, collect outputs");
  command->add_option("GRAPH.json", arguments->graph_path, GRAPH_FILE_DESCRIPTION)
      ->required()
      ->type_name("");
  command->add_option("--input", arguments->inputs, "A host input's file, as NAME=FILE")
      ->type_name("NAME=FILE");
  command->add_option("--command", arguments->command, "The host command word (default 0)")
      ->type_name("N");
  command
      ->add_option("--tile-fill", arguments->tile_fill,
                   "What tile memory holds before the run: zero or pattern (default zero)")
      ->type_name("KIND");
  command->add_flag("--split", arguments->split,
                    "Run each transfer as its coordinator program on tile 0, then its source "
                    "program");
  // Stays nullopt when the option is absent, which is how run_run knows to write no files.
  command->add_option("-o", arguments->output_folder, "Write each host output's file to DIR/NAME")
      ->type_name("DIR");
  add_format_option(*command, arguments->format);
  command->footer(RUN_NOTE);
  return {command, [arguments] { return run_run(*arguments); }};
}

}  // namespace hostx
