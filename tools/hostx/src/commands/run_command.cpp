/*
 * Carries out one run of a graph on the virtual device, from option texts to output files and a
 * report. add_run_command binds the options to a shared RunArguments and returns a callback that
 * hands it to run_run. run_run parses the option texts, lays out the graph file, checks the output
 * folder and names, reads the input files, stages them into host memory, runs the device over that
 * memory and collects the outputs from it. The first step that fails ends the command with its
 * CommandResult, so later steps rely on what earlier ones checked.
 */
#include "commands/run_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/laid_out_graph.hpp"
#include "commands/output_format.hpp"
#include "commands/result_printer.hpp"
#include "commands/run_log.hpp"
#include "json/json_output.hpp"
#include "json/run_json.hpp"
#include "listing/run_text.hpp"
#include "output/open_file.hpp"
#include "output/output_target.hpp"
#include "output/whole_file.hpp"
#include "text/integer_text.hpp"
#include "text/nearest_name.hpp"
#include "text/shown_text.hpp"
#include "vorelk/device.hpp"

namespace hostx {
namespace {

namespace rt = vorelk_runtime;

// Shown below the options in the command's help. It promises behaviour that the code below keeps:
// the NAME rule is in named_file, the size rule in read_input_file, the refused names in
// refuse_output_names and the exit status in run_run, so a change to one of those needs a change
// here.
constexpr const char* RUN_NOTE =
    "Every host input needs one --input NAME=FILE whose file has exactly the binding's size; a\n"
    "file that is not regular (a pipe, a device) is read up to one byte past that size. NAME is\n"
    "the longest start of the option, ended by an \"=\", that names a host input, so a name may\n"
    "hold \"=\": with inputs \"a\" and \"a=b\", --input a=b=FILE gives FILE to \"a=b\", and\n"
    "--input a=./b=FILE gives \"./b=FILE\" to \"a\".\n"
    "With -o DIR each host output's file is written to DIR/NAME, all or none: each is written\n"
    "beside its destination and put in place once all are. DIR must be a folder, and a\n"
    "binding name that is not a file name there (empty, \".\", \"..\", holding \"/\", longer than\n"
    "a file name may be, or naming a folder) is refused before anything runs.\n"
    "With --log FILE a line for each instruction the run executes is written to FILE (\"-\" for\n"
    "standard output) as the run goes: the transfer, role, tile, index, word, decoded form and\n"
    "what it did, and a line for each read answered when its program ends; --log-tile and\n"
    "--log-transfer keep only the lines of the tiles and transfers they name (each repeatable).\n"
    "With --threads N (-j N) the input phase runs on up to N threads, each over tiles of its own;\n"
    "0 takes one per core. The report, the output files and any error are those of a run on one\n"
    "thread; a run with --split or --log runs on one thread.\n"
    "Exit status: 0 when every binding arrived intact, 1 when the run found damage or the\n"
    "runtime or device refused, 2 for bad usage or input files.";

using Bytes = std::vector<std::byte>;

// Used for what the caller can mend on the command line or in the file system: a bad option, an
// unreadable input, a log or output file that cannot be written.
CommandResult bad_input(std::string message) {
  return tool_failure(EXIT_BAD_INPUT, std::move(message));
}

// A refusal of what the graph file describes: named by the file.
CommandResult graph_refusal(const LaidOutGraph& laid_out, std::string message) {
  return {EXIT_REFUSED, {}, Diagnostic{laid_out.file_name, {}, std::move(message)}};
}

// Reads up to `count` bytes into `into`; returns how many came before the end of the file, or
// the errno value of a failed read.
std::expected<std::size_t, int> read_up_to(int descriptor, std::byte* into, std::size_t count) {
  // A pipe may hand over fewer bytes than asked for, so the loop goes on from where the last read
  // ended: with count 10, reads of 4 and then 6 bytes fill the buffer. A count of 0 returns 0
  // without reading.
  std::size_t got = 0;
  while (got < count) {
    const ssize_t read = ::read(descriptor, into + got, count - got);
    // A signal that interrupts the read before any byte came is not a failure; the same read is
    // tried again.
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read < 0) {
      return std::unexpected(errno);
    }
    if (read == 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  return got;
}

// The file of host input `name`, which must hold exactly `size` bytes. A regular file's size is
// known before any byte is read; anything else (a pipe, /dev/zero, a file whose size the system
// does not know, as under /proc) is read up to one byte past `size`, so that an endless one
// costs no more than the binding.
std::expected<Bytes, std::string> read_input_file(const std::string& name, const std::string& path,
                                                  std::uint64_t size) {
  // The count is text, so that it can also be "more than 16". Just the exact text "1" takes the
  // singular: "more than 1" is followed by "bytes".
  const auto refused = [&](const std::string& count) {
    return std::unexpected("--input " + shown_text(name) + ": " + shown_text(path) + " has " +
                           count + (count == "1" ? " byte" : " bytes") + ", host input " +
                           shown_text(name) + " has " + std::to_string(size));
  };
  const auto cannot_read = [&](int error) {
    return std::unexpected(shown_text(path) + ": cannot read: " + std::strerror(error));
  };
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.descriptor() < 0) {
    return cannot_read(errno);
  }
  struct stat status {};
  // Refuses a regular file of the wrong size before the buffer is filled. A reported size of 0
  // proves nothing, since files under /proc report 0 and still have content, so such a file is
  // read and its bytes counted. A failed fstat falls through to reading too.
  if (::fstat(file.descriptor(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<std::uint64_t>(status.st_size) != size) {
    return refused(std::to_string(status.st_size));
  }
  Bytes bytes(size);
  const auto got = read_up_to(file.descriptor(), bytes.data(), bytes.size());
  if (!got) {
    return cannot_read(got.error());
  }
  // Reached by a source whose size was not known beforehand, or by a file that shrank after fstat.
  // An empty regular file for a binding of 16 bytes ends here with "0 bytes".
  if (*got < size) {
    return refused(std::to_string(*got));
  }
  // One more byte tells a source that ends exactly at the size from one that goes on. With a size
  // of 16, /dev/zero fills the 16 bytes, then gives a 17th and is refused as "more than 16 bytes".
  std::byte past{};
  const auto more = read_up_to(file.descriptor(), &past, 1);
  if (!more) {
    return cannot_read(more.error());
  }
  if (*more != 0) {
    return refused("more than " + std::to_string(size));
  }
  return bytes;
}

// Marks a name that more than one host input has.
constexpr std::size_t SHARED_NAME = SIZE_MAX;

// The host input that `option` (NAME=FILE) gives a file to, and the file. A host input's name may
// hold '=', so NAME is the longest start of the option, ended by an '=', that is a host input's
// name; a file for a shorter name is written so that no longer name matches (./FILE).
struct NamedFile {
  // The position in the graph's host_inputs, which also indexes the binding places and the files
  // in input_files.
  std::size_t input;
  std::string name;
  std::string path;
};
// The map holds each host input's name with its position, or SHARED_NAME where the name is not
// unique. The result owns copies of the name and path, so it does not depend on the option text or
// the map.
std::expected<NamedFile, CommandResult> named_file(
    const std::string& option,
    const std::unordered_map<std::string_view, std::size_t>& input_named) {
  const std::size_t first = option.find('=');
  if (first == std::string::npos) {
    return std::unexpected(bad_input("--input: " + shown_text(option) + " is not NAME=FILE"));
  }
  // Tries each '=' from the last to the first, so that the longest name wins. With a single input
  // "x", the option "x=y=z" is first split at index 3 into "x=y", which is no input, then at index
  // 1 into "x", and the path is "y=z".
  for (std::size_t equals = option.rfind('=');; equals = option.rfind('=', equals - 1)) {
    const std::string_view name = std::string_view(option).substr(0, equals);
    if (const auto found = input_named.find(name); found != input_named.end()) {
      // A shared name cannot say which input is meant. As each input needs a file, a graph with
      // two host inputs of one name cannot be run from here.
      if (found->second == SHARED_NAME) {
        return std::unexpected(
            bad_input("--input: more than one host input is named " + shown_text(name)));
      }
      return NamedFile{found->second, std::string(name), option.substr(equals + 1)};
    }
    // Must come before the loop's step: for an option that starts with '=', equals - 1 would wrap
    // to npos, and rfind would start again from the end and never finish.
    if (equals == first) {
      break;
    }
  }
  // No split matched, so the message takes the shortest candidate as the name meant: "foo=a=b" is
  // reported as "foo".
  const std::string_view given = std::string_view(option).substr(0, first);
  std::vector<std::string_view> known;
  known.reserve(input_named.size());
  for (const auto& [name, input] : input_named) {
    known.push_back(name);
  }
  std::sort(known.begin(), known.end());  // the same hint whatever the map's order
  std::string message = "--input: no host input is named " + shown_text(given);
  if (const auto nearest = nearest_name(given, known)) {
    message += "; did you mean " + shown_text(*nearest) + "?";
  }
  return std::unexpected(bad_input(message));
}

// The file of each host input, in the graph's order, from the --input options: every binding
// named exactly once, with a file of exactly its size.
std::expected<std::vector<Bytes>, CommandResult> input_files(
    const LaidOutGraph& laid_out, const std::vector<std::string>& given) {
  const rt::ExecutableGraph& graph = laid_out.graph;
  // Gives the size each input file must have, in the order of host_inputs. A graph whose bindings
  // have no such places is refused before any input file is opened.
  const auto places = rt::binding_file_places(graph.host_inputs);
  if (!places) {
    return std::unexpected(graph_refusal(laid_out, places.error().message()));
  }
  // The keys are views of the names inside the graph, so the graph must stay unchanged and alive
  // while the map is used.
  std::unordered_map<std::string_view, std::size_t> input_named;
  for (std::size_t b = 0; b < graph.host_inputs.size(); ++b) {
    // emplace leaves an existing entry alone and returns it, so the second input of a name, and
    // any after it, turns the first one's position into SHARED_NAME.
    const auto [at, added] = input_named.emplace(graph.host_inputs[b].name, b);
    if (!added) {
      at->second = SHARED_NAME;
    }
  }
  // The optional tells an input with no file yet from one whose file is empty: a binding of size 0
  // gets a present but empty Bytes.
  std::vector<std::optional<Bytes>> files(graph.host_inputs.size());
  for (const std::string& option : given) {
    const auto named = named_file(option, input_named);
    if (!named) {
      return std::unexpected(named.error());
    }
    // Tested before the file is read, so a repeated option is refused without opening its second
    // file.
    if (files[named->input]) {
      return std::unexpected(
          bad_input("--input: host input " + shown_text(named->name) + " is given twice"));
    }
    auto bytes = read_input_file(named->name, named->path, (*places)[named->input].size);
    if (!bytes) {
      return std::unexpected(bad_input(bytes.error()));
    }
    files[named->input] = std::move(*bytes);
  }
  // The options may come in any order; walking the positions puts the files in the graph's order,
  // which stage_inputs is given, and finds the first input left without a file.
  std::vector<Bytes> result;
  for (std::size_t b = 0; b < files.size(); ++b) {
    if (!files[b]) {
      return std::unexpected(bad_input("host input " + shown_text(graph.host_inputs[b].name) +
                                       " has no --input NAME=FILE"));
    }
    result.push_back(std::move(*files[b]));
  }
  return result;
}

// The output folder of -o must be a folder that is there: "" would put every file at the root.
std::optional<CommandResult> refuse_output_folder(const std::string& folder) {
  struct stat status {};
  // stat follows symbolic links, so a link to a folder is accepted. A path that exists but is no
  // folder gets ENOTDIR, which lets strerror word both kinds of failure.
  const int error = ::stat(folder.c_str(), &status) != 0 ? errno
                    : S_ISDIR(status.st_mode)            ? 0
                                                         : ENOTDIR;
  if (error != 0) {
    return bad_input("cannot write into " + shown_text(folder) + ": " + std::strerror(error));
  }
  return std::nullopt;
}

// The longest name a file may have in `folder`.
std::size_t longest_file_name(const std::string& folder) {
  // pathconf returns -1 both on failure and where there is no fixed limit; NAME_MAX stands in for
  // either.
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// A binding name is not a path: it becomes a file name inside the output folder only when it
// is one that the folder can hold, and no two outputs may share a file. All of it is known
// before the run, so nothing is written and no report lost for a name that cannot be.
std::optional<CommandResult> refuse_output_names(const rt::ExecutableGraph& graph,
                                                 const std::string& folder) {
  const std::size_t longest_name = longest_file_name(folder);
  std::unordered_map<std::string_view, std::size_t> output_named;
  for (std::size_t b = 0; b < graph.host_outputs.size(); ++b) {
    const std::string& name = graph.host_outputs[b].name;
    const auto refused = [&](const std::string& why) {
      return bad_input("host output " + shown_text(name) + ": " + why + ", so -o cannot write it");
    };
    // A NUL byte is refused as well as a slash: system calls take the path as a C string, so the
    // name would be cut at the NUL and a different file written.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return refused("the name is not a plain file name");
    }
    // The limit counts bytes, not characters, so a name in UTF-8 can reach it with fewer
    // characters than the limit.
    if (name.size() > longest_name) {
      return refused("the name is " + std::to_string(name.size()) + " bytes, longer than the " +
                     std::to_string(longest_name) + " a file name may have");
    }
    // The file and the temporary file written beside it are named by a path each.
    const std::string path = folder + "/" + name;
    // Counts the folder, one slash and the longer of the two file names. PATH_MAX includes the
    // ending NUL, hence ">=": where it is 4096, a folder of 4000 bytes and a name of 95 make 4096
    // and are refused, while a name of 94 fits if the temporary name is no longer.
    if (folder.size() + 1 + std::max(name.size(), TEMPORARY_NAME_MAX_BYTES) >= PATH_MAX) {
      return refused("the path " + shown_text(path) + " is longer than the " +
                     std::to_string(PATH_MAX - 1) + " bytes a path may have");
    }
    // A path that does not exist makes stat fail, which is the usual case and no reason to refuse.
    // An existing file is accepted too.
    if (struct stat status{}; ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      return refused(shown_text(path) + " is a folder");
    }
    // The numbers in the message are positions in host_outputs, counted from 0, since the name
    // alone cannot tell the two apart.
    if (const auto [at, added] = output_named.emplace(name, b); !added) {
      return bad_input("host outputs " + std::to_string(at->second) + " and " + std::to_string(b) +
                       " are both named " + shown_text(name) + ", so -o cannot write both");
    }
  }
  return std::nullopt;
}

// Matches the exact lower-case words. Anything else gives nullopt, and run_run words the refusal,
// listing the same two names.
std::optional<vorelk_device::TileFill> tile_fill_named(const std::string& name) {
  if (name == "zero") {
    return vorelk_device::TileFill::zero();
  }
  if (name == "pattern") {
    return vorelk_device::TileFill::pattern();
  }
  return std::nullopt;
}

// The filter of the --log-tile and --log-transfer options.
std::expected<RunLogFilter, CommandResult> log_filter(const RunArguments& arguments) {
  // The filter and format options mean nothing without a log, so they are refused rather than
  // ignored. The format is known just by its value: "text" is the default, so giving --log-format
  // text without --log is accepted.
  if (!arguments.log && (!arguments.log_tiles.empty() || !arguments.log_transfers.empty() ||
                         arguments.log_format != "text")) {
    const char* option = !arguments.log_tiles.empty()       ? "--log-tile"
                         : !arguments.log_transfers.empty() ? "--log-transfer"
                                                            : "--log-format";
    return std::unexpected(bad_input(std::string(option) + " needs --log FILE"));
  }
  RunLogFilter filter;
  for (const std::string& tile : arguments.log_tiles) {
    const auto parsed = parse_integer_text_as<std::uint16_t>(tile);
    if (!parsed) {
      return std::unexpected(bad_input("--log-tile: " + parsed.error()));
    }
    // Tiles are counted from 0, so the tile count itself is the first number refused.
    if (*parsed >= vorelk_device::DEVICE_TILE_COUNT) {
      return std::unexpected(bad_input("--log-tile: " + shown_text(tile) +
                                       ": the device has tiles 0 to " +
                                       std::to_string(vorelk_device::DEVICE_TILE_COUNT - 1)));
    }
    filter.tiles.push_back(*parsed);
  }
  // Only the form input:K or output:K is checked here. Whether the layout has transfer K is
  // checked in run_run, once the graph file has been laid out.
  for (const std::string& transfer : arguments.log_transfers) {
    const auto parsed = log_transfer_named(transfer);
    if (!parsed) {
      return std::unexpected(bad_input(parsed.error()));
    }
    filter.transfers.push_back(*parsed);
  }
  return filter;
}

}  // namespace

// The order of steps matters: option texts are checked before the graph file is read, and names
// and inputs before the device runs, so a mistake on the command line costs no run.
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
  const auto threads = parse_integer_text_as<unsigned>(arguments.threads);
  if (!threads) {
    return bad_input("--threads: " + threads.error());
  }
  const auto log_format = format_named(arguments.log_format);
  if (!log_format) {
    // Drops the first two characters of format_named's message and puts "--log-" before the rest,
    // so a message that starts with "--format" starts with "--log-format" here.
    return bad_input("--log-" + log_format.error().substr(2));
  }
  // Not const, because its lists are moved into the log further down.
  auto filter = log_filter(arguments);
  if (!filter) {
    return filter.error();
  }
  const auto laid_out = lay_out_graph_file(arguments.graph_path);
  if (!laid_out) {
    return laid_out.error();
  }
  const rt::ExecutableGraph& graph = laid_out->graph;
  const rt::HostLayout& layout = laid_out->layout;
  if (arguments.output_folder) {
    if (auto refused = refuse_output_folder(*arguments.output_folder)) {
      return *refused;
    }
    if (auto refused = refuse_output_names(graph, *arguments.output_folder)) {
      return *refused;
    }
  }
  for (const vorelk_device::TransferRef& transfer : filter->transfers) {
    const bool input = transfer.phase == vorelk_device::Phase::Input;
    const std::size_t count = input ? layout.inputs.size() : layout.outputs.size();
    // With 3 input transfers, input:2 passes and input:3 is refused with "input transfers 0 to 2".
    // A count of 0 is worded apart, since count - 1 would wrap to a huge number.
    if (transfer.index >= count) {
      const std::string phase = input ? "input" : "output";
      return bad_input("--log-transfer: " + phase + ":" + std::to_string(transfer.index) +
                       ": the layout has " +
                       (count == 0 ? "no " + phase + " transfers"
                                   : phase + " transfers 0 to " + std::to_string(count - 1)));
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
  // The spans point into the buffers of inputs, which must stay alive and unresized until staging
  // is done.
  const std::vector<std::span<const std::byte>> input_spans(inputs->begin(), inputs->end());
  if (const auto staged = rt::stage_inputs(layout, graph, input_spans, *command, *memory);
      !staged) {
    return graph_refusal(*laid_out, staged.error().message());
  }
  vorelk_device::RunOptions options;
  options.tile_fill = *tile_fill;
  options.split = arguments.split;
  options.threads = *threads;
  // Declared outside the block below because options.observer points at it during the run; a log
  // local to that block would be gone by then. It stays empty without --log, and the observer is
  // then left as RunOptions sets it.
  std::optional<RunLog> log;
  if (arguments.log) {
    // Opened after staging has succeeded, so a refused option, graph or input leaves the log file
    // unopened.
    auto output = StreamedOutput::open(*arguments.log);
    if (!output) {
      return bad_input(output.error());
    }
    // The log takes over the stream and the filter. The filter must not be read after this line,
    // which is why its transfers were checked above.
    log.emplace(*std::move(output), *std::move(filter), *log_format);
    options.observer = &*log;
  }
  const auto report = vorelk_device::run_host_exchange(layout, graph, *memory, options);
  // Closed before the run's result is looked at, so a fault does not keep the log from being
  // finished. If closing fails as well, that error is the one returned, in place of the device's.
  if (log) {
    // The log of a run that stopped at a fault is kept: it ends with the faulting instruction.
    if (const auto closed = log->close(); !closed) {
      return bad_input(closed.error());
    }
  }
  if (!report) {
    return graph_refusal(*laid_out, "device: " + report.error().message());
  }

  if (arguments.output_folder) {
    const auto places = rt::binding_file_places(graph.host_outputs);
    if (!places) {
      return graph_refusal(*laid_out, places.error().message());
    }
    // One buffer for each host output, sized by its place, so that collect_outputs has room to
    // copy into. The spans below point at these buffers, so the vector must not grow once they are
    // made.
    std::vector<Bytes> outputs;
    for (const rt::BindingFilePlace& place : *places) {
      outputs.emplace_back(place.size);
    }
    const std::vector<std::span<std::byte>> output_spans(outputs.begin(), outputs.end());
    if (const auto collected = rt::collect_outputs(layout, graph, *memory, output_spans);
        !collected) {
      return graph_refusal(*laid_out, collected.error().message());
    }
    // All or none: a file that cannot be written leaves the others as they were.
    std::vector<OutputFile> files;
    files.reserve(outputs.size());
    for (std::size_t b = 0; b < outputs.size(); ++b) {
      // Each entry holds its own path but just a view of the bytes, so outputs must live until
      // write_output_targets has returned. The names were checked by refuse_output_names before
      // the run, so joining them to the folder stays inside it.
      files.push_back(
          {*arguments.output_folder + "/" + graph.host_outputs[b].name,
           std::string_view(reinterpret_cast<const char*>(outputs[b].data()), outputs[b].size())});
    }
    if (const auto written = write_output_targets(files); !written) {
      return bad_input(written.error());
    }
  }

  // Damage is found in the report, not by a failed step, so the output files have already been
  // written when the status becomes EXIT_REFUSED; they can be examined beside the report.
  const int status = report->intact() ? EXIT_SUCCEEDED : EXIT_REFUSED;
  return {status, printer_for(*format).run(*report), {}};
}

Subcommand add_run_command(CLI::App& tool) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The callback below then holds the sole shared owner, so the returned Subcommand must
  // be kept until parsing and the run are over.
  const auto arguments = std::make_shared<RunArguments>();
  CLI::App* const command = tool.add_subcommand(
      "run", "Stage input files, run the layout's programs on the virtual device, collect outputs");
  command->add_option("GRAPH.json", arguments->graph_path, GRAPH_FILE_DESCRIPTION)
      ->required()
      ->type_name("");
  command->add_option("--input", arguments->inputs, "A host input's file, as NAME=FILE")
      ->type_name("NAME=FILE");
  // Numbers and named choices are bound as text and parsed in run_run, so that their errors are
  // worded there and end with the same status as other bad input.
  command->add_option("--command", arguments->command, "The host command word (default 0)")
      ->type_name("N");
  command
      ->add_option("--tile-fill", arguments->tile_fill,
                   "What tile memory holds before the run: zero or pattern (default zero)")
      ->type_name("KIND");
  command->add_flag("--split", arguments->split,
                    "Run each transfer as its coordinator program on tile 0, then its source "
                    "program");
  command
      ->add_option("-j,--threads", arguments->threads,
                   "Run the input phase on up to N threads, 0 for one per core (default 1)")
      ->type_name("N");
  // Without -o the optional stays empty: no folder or name is checked and the outputs are not
  // collected, but the report is still made.
  command->add_option("-o", arguments->output_folder, "Write each host output's file to DIR/NAME")
      ->type_name("DIR");
  add_format_option(*command, arguments->format);
  command
      ->add_option("--log", arguments->log,
                   "Write a line for each executed instruction to FILE (- for standard output)")
      ->type_name("FILE");
  command
      ->add_option("--log-tile", arguments->log_tiles,
                   "Log only the programs run on tile N (repeatable)")
      ->type_name("N");
  command
      ->add_option("--log-transfer", arguments->log_transfers,
                   "Log only transfer K of the input or output phase (repeatable)")
      ->type_name("input:K|output:K");
  command->add_option("--log-format", arguments->log_format, "Log format: text (default) or json")
      ->type_name("FORMAT");
  command->footer(RUN_NOTE);
  return {command, [arguments] { return run_run(*arguments); }};
}

}  // namespace hostx
