#pragma once

// The runner's command line: options, name filters, and their parser.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace check_runner::detail {

enum class ReportFormat { Pretty, Terse };
enum class ColorChoice { Auto, Always, Never };

// Which checks marked ignored take part: none (they are reported "ignored"), all of them next to
// the others, or only they.
enum class IgnoredChecks { Skip, Include, Only };

struct RunOptions {
  std::vector<std::string> filters;  // a check is selected when its name matches any of them
  std::vector<std::string> skips;    // a check is left out when its name matches any of them
  bool exact = false;                // filters and skips match whole names, not substrings
  bool list = false;
  IgnoredChecks ignored = IgnoredChecks::Skip;
  ReportFormat format = ReportFormat::Pretty;
  bool capture = true;
  bool show_output = false;
  bool run_plain_checks = true;  // false under --bench: only benchmarks run, the rest is ignored
  std::optional<std::size_t> test_threads;
  ColorChoice color = ColorChoice::Auto;
};

struct HelpRequested {};

using Command = std::variant<RunOptions, HelpRequested>;

// Parses the arguments after the program name. The error is the parser's message, without the
// "error: " prefix.
[[nodiscard]] std::expected<Command, std::string> parse_command_line(
    std::span<const std::string> args);

// The text printed for -h/--help.
[[nodiscard]] std::string usage_text(std::string_view program_name);

}  // namespace check_runner::detail
