#pragma once

// The text of the runner's report and listing, piece by piece, and the stream it goes to.

#include <cstddef>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "colour.hpp"
#include "options.hpp"
#include "selection.hpp"

namespace check_runner::detail {

enum class CheckStatus { Passed, Failed, Ignored };

struct CheckResult {
  std::string_view name;
  CheckStatus status = CheckStatus::Ignored;
  std::string output;   // captured standard output
  std::string failure;  // the failure text of a failed check
};

struct RunCounts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
};

// "\nrunning N test\n", "tests" when N is not 1.
[[nodiscard]] std::string run_header(std::size_t selected_count);

// What precedes a check's result while it runs: "test NAME ... " in the pretty format, nothing
// in the terse one.
[[nodiscard]] std::string result_start(std::string_view name, ReportFormat format);

// The result itself: "ok", "FAILED", "ignored" or "ignored, MESSAGE" and a line end in the
// pretty format; '.', 'F' or 'i' in the terse one. Coloured, the result (line end excepted) is
// green, red or yellow.
[[nodiscard]] std::string result_end(CheckStatus status,
                                     std::optional<std::string_view> ignore_message,
                                     ReportFormat format, Colouring colouring);

// Everything after the results: the successes section (with --show-output), the failures section
// (when a check failed) and the summary line, each led by a line end; the report ends with an
// empty line. Coloured, the summary's result word is green ("ok") or red ("FAILED").
[[nodiscard]] std::string run_footer(std::span<const CheckResult> results, const RunCounts& counts,
                                     double elapsed_seconds, bool show_output, Colouring colouring);

// --list: "NAME: test" (or "NAME: benchmark") per selected check; in the pretty format then an
// empty line when any was listed, and "N tests, M benchmarks".
[[nodiscard]] std::string listing(const Selection& selection, ReportFormat format);

// The stream the report goes to. Every piece is flushed as soon as it is written, so that a
// failing stream is noticed before the next check runs and a crash leaves a readable report.
class ReportStream {
 public:
  explicit ReportStream(std::ostream& out) : out_(out) {}

  // The error is the reason shown after "io error when listing tests: ": the system's message
  // and number when the stream left one in errno, a fixed text otherwise.
  [[nodiscard]] std::expected<void, std::string> write(std::string_view text);

 private:
  std::ostream& out_;
};

}  // namespace check_runner::detail
