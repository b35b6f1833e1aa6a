/*
 * Builds the report as separate pieces of text and writes text to the output stream. The
 * formatting functions only return strings and keep no state: a header, a start and an end for
 * each check's result, and a footer, or a listing of the selection. ReportStream::write alone
 * touches the stream, and it turns a failed write or flush into an error message instead of an
 * exception.
 */
#include "report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

namespace check_runner::detail {

namespace {

constexpr std::string_view WRITE_FAILED_REASON = "failed to write whole buffer";
constexpr std::string_view FLUSH_FAILED_REASON = "failed to flush the output stream";

std::string counted(std::size_t count, std::string_view noun) {
  std::string text = std::to_string(count) + ' ' + std::string(noun);
  if (count != 1) {
    text += 's';
  }
  return text;
}

// Empty text stays empty, so a check that wrote nothing adds no blank line.
std::string ending_with_line_end(std::string text) {
  if (!text.empty() && !text.ends_with('\n')) {
    text += '\n';
  }
  return text;
}

// The name is a view and has to outlive the entry; the text is held by the entry itself.
struct SectionEntry {
  std::string_view name;
  std::string text;
};

// "\nTITLE:\n\n", then for each entry with text "---- NAME stdout ----", the text and an empty
// line, then "TITLE:" again and the names in order, each indented by four spaces.
std::string output_section(std::string_view title, const std::vector<SectionEntry>& entries) {
  std::string text = "\n";
  text.append(title).append(":\n\n");
  std::vector<std::string_view> names;
  for (const SectionEntry& entry : entries) {
    names.push_back(entry.name);
    // An entry without text gets no block of its own but is still named in the closing list.
    if (!entry.text.empty()) {
      text.append("---- ").append(entry.name).append(" stdout ----\n");
      text += ending_with_line_end(entry.text);
      text += '\n';
    }
  }
  text.append(title).append(":\n");
  for (const std::string_view name : names) {
    text.append("    ").append(name).append("\n");
  }
  return text;
}

// Fixed notation with two decimals, so 1.234 gives "1.23s" and 0 gives "0.00s".
std::string elapsed_text(double seconds) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << seconds << 's';
  return text.str();
}

enum class Paint { Green, Red, Yellow };

// `text` between an ANSI SGR colour and the reset, or as it is when the report is plain.
std::string painted(std::string_view text, Paint paint, Colouring colouring) {
  if (colouring == Colouring::Plain) {
    return std::string(text);
  }
  constexpr std::string_view RESET = "\x1b[0m";
  const std::string_view start = paint == Paint::Green ? "\x1b[32m"
                                 : paint == Paint::Red ? "\x1b[31m"
                                                       : "\x1b[33m";
  return std::string(start).append(text).append(RESET);
}

// Zero means that no error number was set, so the fallback is used. Otherwise the number follows
// the system's text, as in "Broken pipe (errno 32)" on Linux.
std::string io_reason(int error_number, std::string_view fallback) {
  if (error_number == 0) {
    return std::string(fallback);
  }
  return std::string(std::strerror(error_number)) + " (errno " + std::to_string(error_number) + ")";
}

}  // namespace

std::string run_header(std::size_t selected_count) {
  return "\nrunning " + counted(selected_count, "test") + '\n';
}

// The pretty start has no line end because result_end completes the line. The terse format names
// no check, so there is nothing to print before the result.
std::string result_start(std::string_view name, ReportFormat format) {
  if (format == ReportFormat::Terse) {
    return {};
  }
  return "test " + std::string(name) + " ... ";
}

std::string result_end(CheckStatus status, std::optional<std::string_view> ignore_message,
                       ReportFormat format, Colouring colouring) {
  const bool terse = format == ReportFormat::Terse;
  const std::string_view line_end = terse ? "" : "\n";
  switch (status) {
    case CheckStatus::Passed:
      // The line end is appended after painting, so it stays outside the colour codes. In terse
      // format it is empty and the result characters run on in one line.
      return painted(terse ? "." : "ok", Paint::Green, colouring).append(line_end);
    case CheckStatus::Failed:
      return painted(terse ? "F" : "FAILED", Paint::Red, colouring).append(line_end);
    case CheckStatus::Ignored: {
      std::string text = terse ? "i" : "ignored";
      // The message joins the word before painting and shares its colour; terse drops it to keep
      // one character per check.
      if (!terse && ignore_message) {
        text.append(", ").append(*ignore_message);
      }
      return painted(text, Paint::Yellow, colouring).append(line_end);
    }
  }
  return {};
}

std::string run_footer(std::span<const CheckResult> results, const RunCounts& counts,
                       double elapsed_seconds, bool show_output, Colouring colouring) {
  std::string text;
  // The section is printed even when no check passed, with its title twice and no names.
  if (show_output) {
    std::vector<SectionEntry> successes;
    for (const CheckResult& result : results) {
      if (result.status == CheckStatus::Passed) {
        successes.push_back({result.name, result.output});
      }
    }
    text += output_section("successes", successes);
  }
  // The counts decide whether the section appears and the results fill it, so the caller has to
  // pass two that agree.
  if (counts.failed != 0) {
    std::vector<SectionEntry> failures;
    for (const CheckResult& result : results) {
      if (result.status == CheckStatus::Failed) {
        // Captured output comes first, closed with a line end so that the failure text starts on
        // its own line.
        failures.push_back({result.name, ending_with_line_end(result.output) + result.failure});
      }
    }
    text += output_section("failures", failures);
  }
  // The leading line end also closes the unfinished line of result characters in terse format.
  text += "\ntest result: ";
  text += counts.failed == 0 ? painted("ok", Paint::Green, colouring)
                             : painted("FAILED", Paint::Red, colouring);
  text += ". " + std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) +
          " failed; " + std::to_string(counts.ignored) + " ignored; 0 measured; " +
          std::to_string(counts.filtered_out) + " filtered out; finished in " +
          elapsed_text(elapsed_seconds) + "\n\n";
  return text;
}

std::string listing(const Selection& selection, ReportFormat format) {
  std::string text;
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  for (const SelectedCheck& selected : selection.checks) {
    const bool benchmark = selected.descriptor->kind == CheckKind::Benchmark;
    ++(benchmark ? benchmarks : tests);
    text += std::string(selected.descriptor->name) + (benchmark ? ": benchmark\n" : ": test\n");
  }
  if (format == ReportFormat::Terse) {
    return text;
  }
  // The empty line separates the names from the totals; with nothing selected the text is just "0
  // tests, 0 benchmarks".
  if (!selection.checks.empty()) {
    text += '\n';
  }
  text += counted(tests, "test") + ", " + counted(benchmarks, "benchmark") + '\n';
  return text;
}

std::expected<void, std::string> ReportStream::write(std::string_view text) {
  // Cleared so that a number left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  try {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  } catch (...) {
    // A stream with an exception mask throws here; its state says the same.
  }
  // The stream's state is tested rather than the exception, which covers streams with and without
  // a mask. The state persists: after one failure, later calls fail here too until someone clears
  // it.
  if (!out_) {
    return std::unexpected(io_reason(errno, WRITE_FAILED_REASON));
  }
  errno = 0;
  try {
    // Buffered text may reach its destination only now, so a write that seemed to succeed can
    // still fail here. Flushing each time also shows an unfinished line at once.
    out_.flush();
  } catch (...) {
    // As above.
  }
  if (!out_) {
    return std::unexpected(io_reason(errno, FLUSH_FAILED_REASON));
  }
  return {};
}

}  // namespace check_runner::detail
