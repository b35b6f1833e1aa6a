#pragma once

// What the subcommands print on standard output, one printer per output format: a command hands
// its result (the laid-out graph, its findings, a program listing, decoded words, a run's report)
// to the printer of the format asked for, and never looks at the format itself.

#include <cstdint>
#include <span>
#include <string>

#include "commands/command_result.hpp"
#include "commands/laid_out_graph.hpp"
#include "commands/layout_findings.hpp"
#include "commands/output_format.hpp"
#include "listing/program_listing.hpp"
#include "listing/word_lines.hpp"
#include "vorelk/device.hpp"

namespace hostx {

class ResultPrinter {
 public:
  virtual ~ResultPrinter() = default;

  // The layout of a graph. The JSON printer writes it to standard output as it makes it (the
  // JSON of a large layout is many times the layout's size) and returns a result with no output.
  [[nodiscard]] virtual CommandResult layout(const LaidOutGraph& laid_out) const = 0;
  // The hazards and inconsistencies of a layout.
  [[nodiscard]] virtual std::string findings(const LaidOutGraph& laid_out,
                                             const LayoutFindings& findings) const = 0;
  [[nodiscard]] virtual std::string program(const ProgramListing& listing) const = 0;
  // Words decoded as instructions, and as pairs of header words (`lines` is their text).
  [[nodiscard]] virtual std::string instructions(std::span<const std::uint32_t> words) const = 0;
  [[nodiscard]] virtual std::string headers(std::span<const std::uint32_t> words,
                                            const HeaderLines& lines) const = 0;
  [[nodiscard]] virtual std::string run(const vorelk_device::RunReport& report) const = 0;
};

// The printer of `format`.
[[nodiscard]] const ResultPrinter& printer_for(OutputFormat format);

}  // namespace hostx
