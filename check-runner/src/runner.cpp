/*
 * Turns a table of checks and a command line into a report and an exit status. run_checks parses
 * the arguments, then prints the usage text or selects checks and passes them to the listing or to
 * the run loop, which write through one ReportStream. Those steps return a status or the reason a
 * write failed, and run_checks turns that reason into an error line. For a whole process, start
 * stores the command line before it calls the entry function, and run_static reads it back and
 * exits the process on a failing status.
 */
#include "vorelk/check_runner/runner.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <variant>
#include <vector>

#include "colour.hpp"
#include "echoed_text.hpp"
#include "execution.hpp"
#include "options.hpp"
#include "report.hpp"
#include "selection.hpp"

namespace check_runner {

namespace {

using detail::CheckResult;
using detail::CheckStatus;
using detail::ReportStream;
using detail::RunOptions;
using detail::Selection;

// Leads the message for a failed write of a run report or usage text too, not just of a listing.
constexpr std::string_view IO_ERROR_PREFIX = "io error when listing tests: ";
constexpr std::string_view INTERNAL_ERROR_MESSAGE = "the check runner stopped on an unknown error";

// Writes "error: MESSAGE" and a line end to the error stream, as one line whatever the message
// echoes (escaped_line). Nothing is left to do when that fails too, so its own failure is
// ignored.
void write_error(std::ostream& err, std::string_view prefix, std::string_view message) noexcept {
  try {
    constexpr std::string_view LEAD = "error: ";
    // Escaped before the first write, so if this throws, no half-finished line is left on the
    // stream. The prefix is written as it is and has to be a single line already.
    const std::string line = detail::escaped_line(message);
    err.write(LEAD.data(), static_cast<std::streamsize>(LEAD.size()));
    err.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    err.write(line.data(), static_cast<std::streamsize>(line.size()));
    err.put('\n');
    err.flush();
  } catch (...) {
    // The error stream itself is unusable.
  }
}

std::expected<int, std::string> list_checks(const Selection& selection, const RunOptions& options,
                                            ReportStream& report) {
  if (auto written = report.write(detail::listing(selection, options.format)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return STATUS_OK;
}

std::expected<int, std::string> write_usage(std::string_view program_name, ReportStream& report) {
  if (auto written = report.write(detail::usage_text(program_name)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return STATUS_OK;
}

// Runs the checks one after another in selection order. A failed write abandons the rest of the
// run at once, without a summary, and its reason becomes the result.
std::expected<int, std::string> run_selected(const Selection& selection, const RunOptions& options,
                                             detail::Colouring colouring, ReportStream& report) {
  if (auto written = report.write(detail::run_header(selection.checks.size())); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // A steady clock keeps the elapsed time from jumping or going negative when the system time is
  // adjusted.
  const auto started = std::chrono::steady_clock::now();
  std::vector<CheckResult> results;
  results.reserve(selection.checks.size());
  // The other counts start at zero and grow in the loop; this one is already final after
  // selection.
  detail::RunCounts counts{.filtered_out = selection.filtered_out};
  for (const detail::SelectedCheck& selected : selection.checks) {
    const CheckDescriptor& check = *selected.descriptor;
    // Written before the check runs, so that in the pretty format a crash inside the check leaves
    // its name as the last thing in the report.
    if (auto written = report.write(detail::result_start(check.name, options.format)); !written) {
      return std::unexpected(std::move(written.error()));
    }
    CheckResult result;
    result.name = check.name;
    // Follows the selection's flag rather than the descriptor's: an ignored check may have been
    // asked for, and a plain one may be left out by the mode.
    if (selected.ignored) {
      result.status = CheckStatus::Ignored;
      ++counts.ignored;
    } else {
      detail::CheckRun run = detail::run_check(check, options.capture);
      result.status = run.passed ? CheckStatus::Passed : CheckStatus::Failed;
      ++(run.passed ? counts.passed : counts.failed);
      result.output = std::move(run.output);
      result.failure = std::move(run.failure);
    }
    if (auto written = report.write(
            detail::result_end(result.status, check.ignore_message, options.format, colouring));
        !written) {
      return std::unexpected(std::move(written.error()));
    }
    results.push_back(std::move(result));
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  if (auto written = report.write(
          detail::run_footer(results, counts, elapsed.count(), options.show_output, colouring));
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Ignored checks do not count against the run, and an empty selection succeeds because nothing
  // failed.
  return counts.failed == 0 ? STATUS_OK : STATUS_FAILED;
}

// The command line of the process, kept by start for run_static.
struct ProcessCommandLine {
  std::string program_name;
  std::vector<std::string> args;
};

// Constructed on first use. If start has not run, it is empty, which gives run_static no arguments
// and the default program name.
ProcessCommandLine& process_command_line() {
  static ProcessCommandLine command_line;
  return command_line;
}

}  // namespace

int run_checks(std::span<const CheckDescriptor* const> checks, std::span<const std::string> args,
               std::ostream& out, std::ostream& err, std::string_view program_name) noexcept {
  try {
    // Parsed before anything is written to out, so a wrong command line leaves the report stream
    // empty.
    const auto command = detail::parse_command_line(args);
    if (!command) {
      write_error(err, "", command.error());
      return STATUS_FAILED;
    }
    ReportStream report(out);
    std::expected<int, std::string> status;
    // A command that holds no RunOptions is a request for the usage text.
    if (const auto* options = std::get_if<RunOptions>(&*command)) {
      const Selection selection = detail::select_checks(checks, *options);
      status = options->list ? list_checks(selection, *options, report)
                             : run_selected(selection, *options,
                                            detail::report_colouring(options->color, out), report);
    } else {
      status = write_usage(program_name, report);
    }
    if (!status) {
      write_error(err, IO_ERROR_PREFIX, status.error());
      return STATUS_FAILED;
    }
    return *status;
  } catch (const std::exception& exception) {
    write_error(err, "", exception.what());
  } catch (...) {
    write_error(err, "", INTERNAL_ERROR_MESSAGE);
  }
  return STATUS_FAILED;
}

int start(int argc, char** argv, void (*entry)()) {
  // A report into a pipe whose reader has gone must end like any other unwritable report (an io
  // error and status 101), not silently by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  ProcessCommandLine& command_line = process_command_line();
  // Cleared first so that a second call does not append to the arguments of the first.
  command_line = {};
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) {
    command_line.program_name = argv[0];
  }
  for (int index = 1; index < argc && argv != nullptr; ++index) {
    if (argv[index] != nullptr) {
      command_line.args.emplace_back(argv[index]);
    }
  }
  entry();
  // Reached when entry returns; a failing run_static ends the process before that.
  return STATUS_OK;
}

void run_static(std::span<const CheckDescriptor* const> checks) {
  const ProcessCommandLine& command_line = process_command_line();
  const std::string_view program_name =
      command_line.program_name.empty() ? DEFAULT_PROGRAM_NAME : command_line.program_name;
  const int status = run_checks(checks, command_line.args, std::cout, std::cerr, program_name);
  // On success control returns to the caller, which may run another table. On failure the process
  // ends here, so later tables do not run and objects on the callers' stacks are not destroyed.
  if (status != STATUS_OK) {
    std::cout.flush();
    std::cerr.flush();
    std::exit(status);
  }
}

}  // namespace check_runner
