/*
 * Turns the command line's words into 32-bit values, then prints them either as instructions or,
 * in pairs, as packet headers. add_decode_command binds the options to shared storage and returns
 * a callback that resolves the format name and calls run_decode. Parsing comes before printing, so
 * one bad word ends the command with no decoded lines.
 */
#include "commands/decode_command.hpp"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>

#include "commands/output_format.hpp"
#include "commands/result_printer.hpp"
#include "listing/word_lines.hpp"
#include "text/integer_text.hpp"

namespace hostx {
namespace {

constexpr const char* DECODE_NOTE =
    "Words are decimal or 0x hex, 32 bits each. Exit status: 0 when every word decodes, 1 when a\n"
    "pair of words is not a header (every line is still printed), 2 for bad usage.";

struct DecodeOptions {
  std::vector<std::string> words;
  bool headers = false;
  std::string format = "text";
};

}  // namespace

CommandResult run_decode(const std::vector<std::string>& words, bool headers, OutputFormat format) {
  std::vector<std::uint32_t> values;
  values.reserve(words.size());
  for (const std::string& word : words) {
    const auto value = parse_integer_text_as<std::uint32_t>(word);
    if (!value) {
      return tool_failure(EXIT_BAD_INPUT, "word " + value.error());
    }
    values.push_back(*value);
  }
  const ResultPrinter& printer = printer_for(format);
  if (!headers) {
    return {EXIT_SUCCEEDED, printer.instructions(values), {}};
  }
  // Three words leave 3 % 2 = 1, so the last would have no partner and the command stops with "got
  // 3 words"; without --header an odd count is fine.
  if (values.size() % 2 != 0) {
    return tool_failure(EXIT_BAD_INPUT, "--header takes words in pairs, got " +
                                            std::to_string(values.size()) +
                                            (values.size() == 1 ? " word" : " words"));
  }
  const HeaderLines lines = header_lines(values);
  // The exit status comes from `lines` in both formats, while the JSON printer decodes `values`
  // itself.
  return {lines.all_headers ? EXIT_SUCCEEDED : EXIT_REFUSED, printer.headers(values, lines), {}};
}

Subcommand add_decode_command(CLI::App& tool) {
  // CLI11 writes into these fields while it parses, after this function has returned; the
  // callback's copy of the pointer keeps them alive until then.
  const auto options = std::make_shared<DecodeOptions>();
  CLI::App* const command =
      tool.add_subcommand("decode", "Decode instruction words, or pairs of header words");
  command->add_flag("--header", options->headers,
                    "Decode the words in pairs as host packet headers");
  command->add_option("WORD", options->words, "The words")->required()->type_name("");
  add_format_option(*command, options->format);
  command->footer(DECODE_NOTE);
  return {command, [options] {
            const auto format = format_named(options->format);
            return format ? run_decode(options->words, options->headers, *format)
                          : tool_failure(EXIT_BAD_INPUT, format.error());
          }};
}

}  // namespace hostx
