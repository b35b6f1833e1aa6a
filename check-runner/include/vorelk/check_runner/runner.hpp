#pragma once

// The entries of the check runner: the core that parses a command line, runs the selected
// checks and writes the report, and the process start-up pair that feeds it the process's own
// command line and standard streams.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "vorelk/check_runner/descriptor.hpp"

namespace check_runner {

// Exit statuses: every selected check passed (or only listing/help was asked for), and
// anything else (a failed check, a command line that cannot be parsed, a report that cannot be
// written).
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_FAILED = 101;

// The program name shown by --help when the caller gives none.
inline constexpr std::string_view DEFAULT_PROGRAM_NAME = "checks";

// Parses `args` (the arguments after the program name), selects and runs the checks, writes the
// report to `out` and error messages to `err`, and returns the exit status. Checks run one at a
// time on the calling thread; while one runs, what it writes to std::cout is captured unless
// the command line asks otherwise (output written through C stdio or straight to file descriptor
// 1 is not captured). With --color auto (the default) the results are coloured only when `out`
// is std::cout on a terminal. `program_name` only appears in the usage text of --help.
// Null pointers in `checks` are left out. Never throws.
[[nodiscard]] int run_checks(std::span<const CheckDescriptor* const> checks,
                             std::span<const std::string> args, std::ostream& out,
                             std::ostream& err,
                             std::string_view program_name = DEFAULT_PROGRAM_NAME) noexcept;

// Process start-up: ignores SIGPIPE for the rest of the process (a report into a closed pipe is
// then an io error, status 101), remembers the command line for run_static, calls `entry` and
// returns 0 once it returns (a run with a failed check never gets back here: run_static ends the
// process).
int start(int argc, char** argv, void (*entry)());

// The static entry, called from inside the `entry` given to start: runs the checks with the
// remembered command line on std::cout and std::cerr. Returns when the exit status is 0;
// otherwise flushes both streams and ends the process with that status (101).
void run_static(std::span<const CheckDescriptor* const> checks);

}  // namespace check_runner
