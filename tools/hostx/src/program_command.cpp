/*
 * Turns the textual arguments of one command into a program request, has a listing made from it
 * and formats that listing as JSON or text. Control leaves at the first failure: a bad name or
 * number gives EXIT_BAD_INPUT, a request that yields no listing gives EXIT_REFUSED, both with a
 * message and no output.
 */
#include <cstdint>

#include "commands.hpp"
#include "integer_text.hpp"
#include "json_output.hpp"
#include "program_listing.hpp"
#include "program_output.hpp"
#include "record_names.hpp"

namespace hostx {
namespace {

// The number given to `option`, or a bad-input result naming the option.
template <class T>
bool parse_option(const std::string& text, std::string_view option, T& value,
                  CommandResult& failure) {
  // T sets the accepted range: with a 16-bit unsigned T, 65536 fails with "is out of range (0 to
  // 65535)" behind the option's name.
  const auto parsed = parse_integer_text_as<T>(text);
  if (!parsed) {
    failure = {EXIT_BAD_INPUT, {}, std::string(option) + ": " + parsed.error()};
    return false;
  }
  value = *parsed;
  return true;
}

// An absent option counts as success and leaves `value` untouched, so the request keeps its
// default.
template <class T>
bool parse_optional(const std::optional<std::string>& text, std::string_view option, T& value,
                    CommandResult& failure) {
  return !text || parse_option(*text, option, value, failure);
}

}  // namespace

CommandResult run_program(const ProgramArguments& arguments) {
  ProgramRequest request;
  const auto direction = direction_named(arguments.direction);
  if (!direction) {
    return {EXIT_BAD_INPUT,
            {},
            "--direction: " + shown_text(arguments.direction) +
                " is not one of command-read, to-tile, to-host"};
  }
  const auto role = role_named(arguments.role);
  if (!role) {
    return {
        EXIT_BAD_INPUT,
        {},
        "--role: " + shown_text(arguments.role) + " is not one of complete, coordinator, source"};
  }
  request.transfer.direction = *direction;
  request.role = *role;
  CommandResult failure;
  // The || chain stops at the first option that fails, so `failure` describes that one and later
  // options are not parsed.
  if (!parse_option(arguments.tile, "--tile", request.transfer.physical_tile, failure) ||
      !parse_option(arguments.tile_address, "--tile-address", request.transfer.tile_address,
                    failure) ||
      !parse_option(arguments.host_offset, "--host-offset", request.transfer.host_offset,
                    failure) ||
      !parse_option(arguments.bytes, "--bytes", request.transfer.bytes, failure) ||
      !parse_optional(arguments.packet_address, "--packet-address", request.packet_address,
                      failure) ||
      !parse_optional(arguments.command_address, "--command-address", request.command_address,
                      failure) ||
      !parse_optional(arguments.zero_read_address, "--zero-read-address", request.zero_read_address,
                      failure)) {
    return failure;
  }

  const auto listing = list_program(request);
  if (!listing) {
    return {EXIT_REFUSED, {}, listing.error().message()};
  }
  CommandResult result;
  // A listing that fails verification is still printed in full; only the exit status tells it
  // apart from a verified one.
  result.exit_status = listing->verification_failure ? EXIT_REFUSED : EXIT_SUCCEEDED;
  result.output = arguments.format == OutputFormat::Json
                      ? json_output_text(program_to_json(*listing))
                      : program_text(*listing);
  return result;
}

}  // namespace hostx
