#include "commands/usage_error.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <string_view>
#include <vector>

#include "text/nearest_name.hpp"
#include "text/shown_text.hpp"

namespace hostx {
namespace {

// The names in the order they were added, joined: "layout, program, decode or map".
std::string joined_names(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) {
      joined += index + 1 == names.size() ? " or " : ", ";
    }
    joined += names[index];
  }
  return joined;
}

std::vector<std::string> subcommand_names(const CLI::App& tool) {
  std::vector<std::string> names;
  for (const CLI::App* subcommand : tool.get_subcommands(
           [](const CLI::App* subcommand) { return !subcommand->get_name().empty(); })) {
    names.push_back(subcommand->get_name());
  }
  return names;
}

// How the usage writes an option: its short name when it has one ("-o"), its long name ("--tile")
// or, for a positional argument, its name ("GRAPH.json").
std::string option_label(const CLI::Option& option) {
  if (!option.get_snames().empty()) {
    return "-" + option.get_snames().front();
  }
  return option.get_name();
}

std::string lower_first(std::string text) {
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// An argument that the subcommand had no use for: an option it does not know, or one argument
// too many.
std::string unused_argument_message(const CLI::App& subcommand, const std::string& argument) {
  const std::string& name = subcommand.get_name();
  if (argument.size() < 2 || !argument.starts_with('-')) {
    return "unexpected argument " + shown_text(argument) + " for " + name;
  }
  // An option given a value is named without it, unless nothing but dashes would be left.
  const std::string name_part = argument.substr(0, argument.find('='));
  const std::string given =
      name_part.find_first_not_of('-') == std::string::npos ? argument : name_part;
  std::vector<std::string> known;
  for (const CLI::Option* option : subcommand.get_options()) {
    for (const std::string& long_name : option->get_lnames()) {
      known.push_back("--" + long_name);
    }
  }
  const std::vector<std::string_view> known_views(known.begin(), known.end());
  std::string message = "unknown option " + shown_text(given) + " for " + name;
  if (const auto nearest = nearest_name(given, known_views)) {
    message += "; did you mean " + std::string(*nearest) + "?";
  }
  return message;
}

// The option that a parser error about one option is about: the parser puts its name first.
const CLI::Option* option_named_in(const CLI::App& subcommand, std::string_view what) {
  for (const CLI::Option* option : subcommand.get_options()) {
    if (what.starts_with(option->get_name() + ":")) {
      return option;
    }
  }
  return nullptr;
}

std::string subcommand_error_message(const CLI::App& subcommand, const CLI::ParseError& error) {
  if (const std::vector<std::string> unused = subcommand.remaining(); !unused.empty()) {
    return unused_argument_message(subcommand, unused.front());
  }
  const std::vector<const CLI::Option*> options = subcommand.get_options();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    for (const CLI::Option* option : options) {
      if (option->get_required() && option->count() == 0) {
        return subcommand.get_name() + " needs " + option_label(*option) + ": " +
               lower_first(option->get_description());
      }
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    for (const CLI::Option* option : options) {
      if (option->count() > 1) {
        return option_label(*option) + " is given more than once";
      }
    }
    if (const CLI::Option* option = option_named_in(subcommand, error.what())) {
      return option_label(*option) + " needs a value: " + lower_first(option->get_description());
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    for (const CLI::Option* option : options) {
      if (option->get_expected_max() == 0 && option->count() > 0) {
        return option_label(*option) + " is a flag and takes no value";
      }
    }
  }
  return "cannot make out the command line of " + subcommand.get_name() + " (see vorelk-hostx " +
         subcommand.get_name() + " --help)";
}

// An argument that stands where a subcommand should.
std::string misplaced_argument_message(const CLI::App& tool, const std::string& argument) {
  if (argument.starts_with('-')) {
    return "unknown option " + shown_text(argument);
  }
  return "unknown subcommand " + shown_text(argument) + " (expected " +
         joined_names(subcommand_names(tool)) + ")";
}

}  // namespace

std::string usage_error_message(const CLI::App& tool, const CLI::ParseError& error) {
  // The parser reports the arguments it had no use for only in its own words, and without a
  // subcommand only that one is missing; what stands in the subcommand's place comes first.
  if (const std::vector<std::string> unused = tool.remaining(); !unused.empty()) {
    return misplaced_argument_message(tool, unused.front());
  }
  if (const std::vector<CLI::App*> named = tool.get_subcommands(); !named.empty()) {
    return subcommand_error_message(*named.front(), error);
  }
  return "a subcommand is required: " + joined_names(subcommand_names(tool)) + " (see --help)";
}

}  // namespace hostx
