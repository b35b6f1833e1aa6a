/*
 * Builds one transfer request from textual arguments, has it assembled and verified, and prints
 * the listing. run_program checks the direction first, then which options that direction takes,
 * then the role and the numbers, so a usage error is reported before the runtime is asked for
 * anything. A command read replaces the parsed transfer with the runtime's own.
 * add_program_command leaves the checks that depend on the direction to run_program, since the
 * parser itself only insists on a direction and a host offset.
 */
#include "commands/program_command.hpp"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/result_printer.hpp"
#include "listing/program_listing.hpp"
#include "text/integer_text.hpp"
#include "text/record_names.hpp"
#include "text/shown_text.hpp"

namespace hostx {
namespace {

using vorelk_runtime::HostDirection;

// The default addresses are stated in the option help further down, as text; they have to be kept
// in step with the defaults of ProgramRequest.
constexpr const char* PROGRAM_NOTE =
    "Numbers are decimal or 0x hex. A command read moves the 4-byte command word from the host\n"
    "offset into tile 0 at the command address: it takes no --tile, --tile-address, --bytes or\n"
    "--zero-read-address, and only the complete role. Exit status: 0 when the program assembles\n"
    "and verifies, 1 when the runtime refuses to assemble it (nothing is listed) or the verifier\n"
    "refuses it (it is listed with the verifier's message), 2 for bad usage.";

struct ProgramOptions {
  ProgramArguments arguments;
  std::string format = "text";
};

// An option that only some directions take, with its name.
struct DirectionOption {
  std::string_view name;
  // Points into the caller's ProgramArguments, so it is valid only while those live; here that is
  // the length of one check.
  const std::optional<std::string>* value;
};

// The number given to `option`, or a bad-input result naming the option.
template <class T>
bool parse_option(const std::string& text, std::string_view option, T& value,
                  CommandResult& failure) {
  // On failure `value` keeps what it held and `failure` receives the whole result to return, which
  // lets the caller chain many options in one condition.
  const auto parsed = parse_integer_text_as<T>(text);
  if (!parsed) {
    failure = tool_failure(EXIT_BAD_INPUT, std::string(option) + ": " + parsed.error());
    return false;
  }
  value = *parsed;
  return true;
}

template <class T>
bool parse_optional(const std::optional<std::string>& text, std::string_view option, T& value,
                    CommandResult& failure) {
  // An absent option counts as success and leaves `value` alone, so the default already in the
  // request stands.
  return !text || parse_option(*text, option, value, failure);
}

// A command read refuses the options it has no use for; the other directions need them.
std::optional<CommandResult> check_direction_options(const ProgramArguments& arguments,
                                                     HostDirection direction) {
  if (direction == HostDirection::CommandRead) {
    // --packet-address and --command-address are missing from this list because a command read
    // does use them.
    const std::array unused = {
        DirectionOption{"--tile", &arguments.tile},
        DirectionOption{"--tile-address", &arguments.tile_address},
        DirectionOption{"--bytes", &arguments.bytes},
        DirectionOption{"--zero-read-address", &arguments.zero_read_address}};
    for (const DirectionOption& option : unused) {
      // Tests whether the option was given, not what it says, so even "--bytes 0" is refused.
      if (*option.value) {
        return tool_failure(EXIT_BAD_INPUT,
                            std::string(option.name) +
                                " is not used by a command read, which moves the 4-byte command "
                                "word into tile 0 at --command-address");
      }
    }
    return std::nullopt;
  }
  const std::array needed = {DirectionOption{"--role", &arguments.role},
                             DirectionOption{"--tile", &arguments.tile},
                             DirectionOption{"--tile-address", &arguments.tile_address},
                             DirectionOption{"--bytes", &arguments.bytes}};
  // Only the first missing option is named, in the order of the array: a to-host transfer given
  // just a role and a tile is told that it needs --tile-address.
  for (const DirectionOption& option : needed) {
    if (!*option.value) {
      return tool_failure(EXIT_BAD_INPUT, "program needs " + std::string(option.name) + " for a " +
                                              std::string(text_name(direction)) + " transfer");
    }
  }
  return std::nullopt;
}

}  // namespace

CommandResult run_program(const ProgramArguments& arguments) {
  ProgramRequest request;
  const auto direction = direction_named(arguments.direction);
  if (!direction) {
    return tool_failure(EXIT_BAD_INPUT, "--direction: " + shown_text(arguments.direction) +
                                            " is not one of command-read, to-tile, to-host");
  }
  // Runs before any number is parsed, so an option that does not belong is reported as such even
  // when its value is malformed.
  if (auto refused = check_direction_options(arguments, *direction)) {
    return std::move(*refused);
  }
  // Only a command read can arrive here without a role, as the check above demands one for the
  // other directions; it takes the role that a fresh ProgramRequest holds.
  const std::string role_name = arguments.role.value_or(std::string(text_name(request.role)));
  const auto role = role_named(role_name);
  if (!role) {
    return tool_failure(EXIT_BAD_INPUT, "--role: " + shown_text(role_name) +
                                            " is not one of complete, coordinator, source");
  }
  request.transfer.direction = *direction;
  request.role = *role;
  CommandResult failure;
  // The chain stops at the first option that does not parse, so `failure` describes that one
  // alone. The host offset uses parse_option because it is required and has no default to fall
  // back on.
  if (!parse_optional(arguments.tile, "--tile", request.transfer.physical_tile, failure) ||
      !parse_optional(arguments.tile_address, "--tile-address", request.transfer.tile_address,
                      failure) ||
      !parse_option(arguments.host_offset, "--host-offset", request.transfer.host_offset,
                    failure) ||
      !parse_optional(arguments.bytes, "--bytes", request.transfer.bytes, failure) ||
      !parse_optional(arguments.packet_address, "--packet-address", request.packet_address,
                      failure) ||
      !parse_optional(arguments.command_address, "--command-address", request.command_address,
                      failure) ||
      !parse_optional(arguments.zero_read_address, "--zero-read-address", request.zero_read_address,
                      failure)) {
    return failure;
  }
  if (*direction == HostDirection::CommandRead) {
    // The transfer the program performs: the runtime's command read, into the command address.
    const auto command_read = vorelk_runtime::command_read_transfer(request.transfer.host_offset);
    if (!command_read) {
      return {EXIT_REFUSED, {}, Diagnostic{{}, {}, command_read.error().message()}};
    }
    // The whole transfer is overwritten, so the tile address has to be set afterwards. With
    // --command-address 0x50010 the transfer's tile address becomes 0x50010 too, and without the
    // option it is the request's default command address.
    request.transfer = *command_read;
    request.transfer.tile_address = request.command_address;
  }

  const auto listing = list_program(request);
  if (!listing) {
    // The message, then the rule the transfer or an address breaks, as `layout` says it.
    std::string message = listing.error().message();
    // The explanation is asked for with the same values that list_program was given, after the
    // command read's changes. When there is none, the runtime's message stands alone.
    if (const auto reason = vorelk_runtime::explain_host_program_refusal(
            request.transfer, request.role, request.packet_address, request.command_address,
            request.zero_read_address)) {
      message += ": " + *reason;
    }
    return {EXIT_REFUSED, {}, Diagnostic{{}, {}, message}};
  }
  CommandResult result;
  // A program that assembled but failed verification still has a listing, so it is printed while
  // the status reports the refusal; a program that did not assemble has returned above.
  result.exit_status = listing->verification_failure ? EXIT_REFUSED : EXIT_SUCCEEDED;
  result.output = printer_for(arguments.format).program(*listing);
  return result;
}

Subcommand add_program_command(CLI::App& tool) {
  const auto options = std::make_shared<ProgramOptions>();
  // The options below are bound to fields inside the shared block, so this reference needs no
  // capture of its own: the callback holds the block.
  ProgramArguments& arguments = options->arguments;
  CLI::App* const command = tool.add_subcommand(
      "program", "Assemble the tile program of one host transfer in one role and list it");
  // Only --direction and --host-offset are required of the parser. The rest are optional strings,
  // which lets check_direction_options tell an option that was left out from one that was given.
  command
      ->add_option("--direction", arguments.direction,
                   "Transfer direction: command-read, to-tile or to-host")
      ->required()
      ->type_name("DIRECTION");
  command
      ->add_option("--role", arguments.role,
                   "Program role: complete, coordinator or source (a command read: complete)")
      ->type_name("ROLE");
  command->add_option("--tile", arguments.tile, "Physical tile (not for a command read)")
      ->type_name("N");
  command
      ->add_option("--tile-address", arguments.tile_address,
                   "Byte address in the tile's memory (not for a command read)")
      ->type_name("A");
  command->add_option("--host-offset", arguments.host_offset, "Host offset of the first byte")
      ->required()
      ->type_name("H");
  command->add_option("--bytes", arguments.bytes, "Number of bytes (not for a command read)")
      ->type_name("B");
  command
      ->add_option("--packet-address", arguments.packet_address,
                   "Tile address of the packet words (default 0x50160)")
      ->type_name("P");
  command
      ->add_option("--command-address", arguments.command_address,
                   "Tile address that receives the command word (default 0x50000)")
      ->type_name("C");
  command
      ->add_option("--zero-read-address", arguments.zero_read_address,
                   "Tile address named by the closing zero-byte read (default 0x50020; not for a "
                   "command read)")
      ->type_name("Z");
  add_format_option(*command, options->format);
  command->footer(PROGRAM_NOTE);
  return {command, [options] {
            const auto format = format_named(options->format);
            if (!format) {
              return tool_failure(EXIT_BAD_INPUT, format.error());
            }
            // Works on a copy because the format is parsed into a separate string; its resolved
            // value is filled in here, replacing the default Text.
            ProgramArguments parsed = options->arguments;
            parsed.format = *format;
            return run_program(parsed);
          }};
}

}  // namespace hostx
