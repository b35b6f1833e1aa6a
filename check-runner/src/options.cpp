/*
 * Turns the arguments into either a filled RunOptions or a request for help, and builds the usage
 * text from the same option table. Parsing takes two passes: the first sorts the arguments into
 * one list per option plus the free arguments, checking only spelling, arity and repetition, and
 * the second interprets the collected values. Help is decided between the two, so the order of the
 * passes matters. Errors come back as message strings in std::expected, and the first problem
 * found ends the parse.
 */
#include "options.hpp"

#include <array>
#include <cstddef>
#include <limits>

#include "echoed_text.hpp"
#include "vorelk/propagate.hpp"

namespace check_runner::detail {

namespace {

// The numeric value of an enumerator is the index of its list in ScannedArguments::occurrences.
// Help has to stay last, because OPTION_COUNT is derived from it.
enum class OptionId : std::size_t {
  IncludeIgnored,
  Ignored,
  List,
  Exact,
  Skip,
  NoCapture,
  NoCaptureSpelledOut,
  ShowOutput,
  TestThreads,
  Format,
  Quiet,
  Color,
  Test,
  Bench,
  Help,
};

// Help is 14, so the count is 15. It sizes both the option table and the occurrence lists, so a
// new enumerator needs its own table row: too few rows would compile and leave a blank row that
// also shows up in the usage text.
inline constexpr std::size_t OPTION_COUNT = static_cast<std::size_t>(OptionId::Help) + 1;

// Every option the runner knows. Short names are flags only; options that take a value may be
// written `--name value` or `--name=value`. Options other than --skip may be given once.
struct KnownOption {
  OptionId id;
  std::string_view long_name;
  char short_name;              // '\0' when there is none
  // Emptiness is what the scanner tests to tell a flag from an option that needs a value, so this
  // is more than help text.
  std::string_view value_name;  // empty for flags
  bool repeatable;
  std::string_view help;
};

// Rows are found by name and carry their own id, so their order need not follow OptionId. It sets
// the order of the usage text, and which option is named first when several are repeated.
constexpr std::array<KnownOption, OPTION_COUNT> OPTIONS{{
    {OptionId::IncludeIgnored, "include-ignored", '\0', "", false,
     "Run ignored and not ignored checks"},
    {OptionId::Ignored, "ignored", '\0', "", false, "Run only ignored checks"},
    {OptionId::List, "list", '\0', "", false, "List the selected checks, run none"},
    {OptionId::Exact, "exact", '\0', "", false, "Filters and skips match whole check names"},
    {OptionId::Skip, "skip", '\0', "FILTER", true,
     "Skip checks whose names contain FILTER (repeatable)"},
    {OptionId::NoCapture, "nocapture", '\0', "", false,
     "Let the output of checks through, not captured"},
    {OptionId::NoCaptureSpelledOut, "no-capture", '\0', "", false, "Same as --nocapture"},
    {OptionId::ShowOutput, "show-output", '\0', "", false,
     "Show the captured output of passing checks too"},
    {OptionId::TestThreads, "test-threads", '\0', "N", false,
     "Threads to run checks on (N > 0; they run one at a time)"},
    {OptionId::Format, "format", '\0', "pretty|terse", false,
     "A line (pretty, the default) or a character per check"},
    {OptionId::Quiet, "quiet", 'q', "", false, "Same as --format terse"},
    {OptionId::Color, "color", '\0', "auto|always|never", false,
     "Colour the results: on a terminal (auto, the default), always or never"},
    {OptionId::Test, "test", '\0', "", false, "Run the checks (the default)"},
    {OptionId::Bench, "bench", '\0', "", false,
     "Run only benchmarks; report the other checks as ignored"},
    {OptionId::Help, "help", 'h', "", false, "Print this help text"},
}};

// Only a full, case-sensitive match counts; abbreviations such as "--inc" are not accepted. The
// pointer refers to the constant table and stays valid.
const KnownOption* find_long(std::string_view name) {
  for (const KnownOption& option : OPTIONS) {
    if (option.long_name == name) {
      return &option;
    }
  }
  return nullptr;
}

const KnownOption* find_short(char name) {
  for (const KnownOption& option : OPTIONS) {
    // The '\0' test matters because a std::string argument can hold a NUL byte, which would
    // otherwise match the first row that has no short name.
    if (option.short_name != '\0' && option.short_name == name) {
      return &option;
    }
  }
  return nullptr;
}

// The command line split into option occurrences (a flag's occurrence has an empty value) and
// free arguments, before any value is looked at.
struct ScannedArguments {
  // The size of each list is the number of times the option was given, which is why a flag stores
  // an empty string instead of nothing.
  std::array<std::vector<std::string>, OPTION_COUNT> occurrences;
  std::vector<std::string> free;

  [[nodiscard]] const std::vector<std::string>& values(OptionId id) const {
    return occurrences[static_cast<std::size_t>(id)];
  }
  [[nodiscard]] bool present(OptionId id) const { return !values(id).empty(); }
};

std::string unrecognized(std::string_view name) {
  return "Unrecognized option: '" + echoed_value(name) + "'";
}

// Splits the arguments into options and free arguments. "--" ends the options; a lone "-" is a
// free argument; "-qh" is -q followed by -h.
std::expected<ScannedArguments, std::string> scan(std::span<const std::string> args) {
  ScannedArguments scanned;
  bool options_ended = false;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string_view arg = args[index];
    // The lone "-" has to be tested before the dash cases below. An empty argument has no leading
    // dash and becomes an empty filter, and after "--" even another "--" is free.
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      scanned.free.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      // Only the first '=' separates, so "--skip=a=b" gives the value "a=b". Without one, `equals`
      // is npos and substr takes the whole body as the name.
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const KnownOption* option = find_long(name);
      if (option == nullptr) {
        return std::unexpected(unrecognized(name));
      }
      auto& values = scanned.occurrences[static_cast<std::size_t>(option->id)];
      if (option->value_name.empty()) {
        // A flag is refused even with nothing after the '=', as in "--list=".
        if (equals != std::string_view::npos) {
          return std::unexpected("Option '" + std::string(name) + "' does not take an argument");
        }
        values.emplace_back();
      } else if (equals != std::string_view::npos) {
        values.emplace_back(body.substr(equals + 1));
      } else if (index + 1 < args.size()) {
        // The next argument is the value whatever it looks like: "--skip --exact" skips names
        // containing "--exact". Advancing the index keeps the loop from reading it again as an
        // option.
        values.push_back(args[++index]);
      } else {
        return std::unexpected("Argument to option '" + std::string(name) + "' missing");
      }
    } else {
      // Each byte is looked up on its own and records an empty value, so a table row with a short
      // name must be a flag.
      for (const char name : arg.substr(1)) {
        const KnownOption* option = find_short(name);
        if (option == nullptr) {
          return std::unexpected(unrecognized(std::string_view(&name, 1)));
        }
        scanned.occurrences[static_cast<std::size_t>(option->id)].emplace_back();
      }
    }
  }
  // Runs after the whole line is split, so an unknown name or a missing value is reported first.
  // Both spellings share one list: "-q --quiet" counts as a repeat, while --nocapture and
  // --no-capture have separate ids and may appear together.
  for (const KnownOption& option : OPTIONS) {
    if (!option.repeatable && scanned.values(option.id).size() > 1) {
      return std::unexpected("Option '" + std::string(option.long_name) + "' given more than once");
    }
  }
  return scanned;
}

// A thread count: decimal digits with an optional leading '+', at most the largest size_t.
std::expected<std::size_t, std::string> parse_count(std::string_view text) {
  if (text.empty()) {
    return std::unexpected("cannot parse integer from empty string");
  }
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  // Reached by a lone "+". A minus sign needs no case of its own, since the digit loop rejects it.
  if (digits.empty()) {
    return std::unexpected("invalid digit found in string");
  }
  std::size_t value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') {
      return std::unexpected("invalid digit found in string");
    }
    const auto digit_value = static_cast<std::size_t>(digit - '0');
    // Tests before multiplying, so the arithmetic cannot wrap. With a maximum of 255, a value of
    // 25 accepts the digit 5 (250 / 10 = 25) but refuses 6 (249 / 10 = 24).
    if (value > (std::numeric_limits<std::size_t>::max() - digit_value) / 10) {
      return std::unexpected("number too large to fit in target type");
    }
    value = value * 10 + digit_value;
  }
  return value;
}

std::expected<std::size_t, std::string> parse_test_threads(std::string_view text) {
  const auto count = parse_count(text);
  if (!count) {
    return std::unexpected(
        "argument for --test-threads must be a number > 0 (error: " + count.error() + ")");
  }
  // Zero is a valid count for parse_count, so it is refused here with its own message.
  if (*count == 0) {
    return std::unexpected("argument for --test-threads must not be 0");
  }
  return *count;
}

std::expected<ColorChoice, std::string> parse_color(std::string_view text) {
  if (text == "auto") {
    return ColorChoice::Auto;
  }
  if (text == "always") {
    return ColorChoice::Always;
  }
  if (text == "never") {
    return ColorChoice::Never;
  }
  return std::unexpected("argument for --color must be auto, always, or never (was " +
                         echoed_value(text) + ")");
}

std::expected<ReportFormat, std::string> parse_format(std::string_view text) {
  if (text == "pretty") {
    return ReportFormat::Pretty;
  }
  if (text == "terse") {
    return ReportFormat::Terse;
  }
  return std::unexpected("argument for --format must be pretty or terse (was " +
                         echoed_value(text) + ")");
}

// Reads the values of a scanned command line. An explicit --format wins over -q.
std::expected<RunOptions, std::string> read_options(ScannedArguments scanned) {
  RunOptions options;
  options.filters = std::move(scanned.free);
  // Copied, since values() hands out a const reference; only the free arguments are moved out of
  // `scanned`.
  options.skips = scanned.values(OptionId::Skip);
  options.exact = scanned.present(OptionId::Exact);
  options.list = scanned.present(OptionId::List);
  options.show_output = scanned.present(OptionId::ShowOutput);
  options.capture =
      !scanned.present(OptionId::NoCapture) && !scanned.present(OptionId::NoCaptureSpelledOut);
  // --bench alone leaves the plain checks out of the run; with --test as well everything runs.
  options.run_plain_checks = scanned.present(OptionId::Test) || !scanned.present(OptionId::Bench);

  const bool include_ignored = scanned.present(OptionId::IncludeIgnored);
  const bool only_ignored = scanned.present(OptionId::Ignored);
  if (include_ignored && only_ignored) {
    return std::unexpected("the options --include-ignored and --ignored are mutually exclusive");
  }
  options.ignored = include_ignored ? IgnoredChecks::Include
                    : only_ignored  ? IgnoredChecks::Only
                                    : IgnoredChecks::Skip;

  if (scanned.present(OptionId::TestThreads)) {
    // front() needs a non-empty list, which present() has just established, and the repeat check
    // in scan() guarantees that it is the only value.
    VORELK_TRY(options.test_threads,
               parse_test_threads(scanned.values(OptionId::TestThreads).front()));
  }
  if (scanned.present(OptionId::Color)) {
    VORELK_TRY(options.color, parse_color(scanned.values(OptionId::Color).front()));
  }
  // The value is parsed even when -q is given too, so a bad --format is still an error.
  if (scanned.present(OptionId::Format)) {
    VORELK_TRY(options.format, parse_format(scanned.values(OptionId::Format).front()));
  } else if (scanned.present(OptionId::Quiet)) {
    options.format = ReportFormat::Terse;
  }
  return options;
}

}  // namespace

std::expected<Command, std::string> parse_command_line(std::span<const std::string> args) {
  // Errors of the split come before help: "--help --bogus" is an error, while "--help
  // --color=blue" prints the help.
  VORELK_TRY(auto scanned, scan(args));
  // Help wins over every value check: a user asking for it gets it.
  if (scanned.present(OptionId::Help)) {
    return HelpRequested{};
  }
  VORELK_TRY(auto options, read_options(std::move(scanned)));
  return options;
}

std::string usage_text(std::string_view program_name) {
  // Column at which the descriptions start, counted from zero.
  constexpr std::size_t HELP_COLUMN = 28;
  std::string text = "Usage: " + std::string(program_name) + " [OPTIONS] [FILTERS...]\n\n";
  text +=
      "Runs the checks whose names contain any of the FILTERS (every check when none is\n"
      "given), one at a time in name order, and reports each. What a check writes to\n"
      "std::cout is captured and shown only when it fails.\n\nOptions:\n";
  for (const KnownOption& option : OPTIONS) {
    std::string left = "    ";
    if (option.short_name != '\0') {
      left += '-';
      left += option.short_name;
      left += ", ";
    } else {
      // As wide as "-q, ", so that the long names line up.
      left += "    ";
    }
    left += "--";
    left += option.long_name;
    if (!option.value_name.empty()) {
      left += ' ';
      left += option.value_name;
    }
    text += left;
    // Keeps at least two spaces before the description. "    -q, --quiet" is 15 wide and gets 13
    // spaces; the --format entry is 29 wide, so its description moves to the next line. The test
    // also keeps the subtraction from going below zero.
    if (left.size() + 1 < HELP_COLUMN) {
      text.append(HELP_COLUMN - left.size(), ' ');
    } else {
      text += '\n';
      text.append(HELP_COLUMN, ' ');
    }
    text += option.help;
    text += '\n';
  }
  text +=
      "\nExit status: 0 when every selected check passed (also when none was selected),\n"
      "101 when a check failed, the command line is wrong or the report cannot be written.\n";
  return text;
}

}  // namespace check_runner::detail
