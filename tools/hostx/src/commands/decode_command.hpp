#pragma once

// `decode [--header] [--format text|json] WORD...`: instruction words, or pairs of host packet
// header words, decoded one line each, or as JSON records.

#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "commands/output_format.hpp"
#include "commands/subcommand.hpp"

namespace hostx {

// Instruction words, or with `headers` pairs of header words. Exits with EXIT_REFUSED when some
// pair is not a header (every line or record is still printed).
[[nodiscard]] CommandResult run_decode(const std::vector<std::string>& words, bool headers,
                                       OutputFormat format = OutputFormat::Text);

// Adds `decode` with its options to the tool's command line.
[[nodiscard]] Subcommand add_decode_command(CLI::App& tool);

}  // namespace hostx
