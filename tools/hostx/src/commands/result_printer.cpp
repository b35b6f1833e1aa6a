/*
 * Holds the two output formats behind one interface, so that commands pass results along without
 * asking which format is in use. Most methods return the finished text for the command to put in
 * its result. layout() differs between the two: the text printer returns the layout in the
 * result's output, while the JSON printer streams it to standard output and returns only how that
 * went.
 */
#include "commands/result_printer.hpp"

#include "json/decoded_json.hpp"
#include "json/hazard_json.hpp"
#include "json/json_output.hpp"
#include "json/layout_json.hpp"
#include "json/program_json.hpp"
#include "json/run_json.hpp"
#include "listing/layout_text.hpp"
#include "listing/program_text.hpp"
#include "listing/run_text.hpp"
#include "output/standard_streams.hpp"

namespace hostx {
namespace {

// Text for people.
class TextPrinter final : public ResultPrinter {
 public:
  CommandResult layout(const LaidOutGraph& laid_out) const override {
    return {EXIT_SUCCEEDED, layout_text(laid_out.graph, laid_out.layout), {}, {}};
  }
  std::string findings(const LaidOutGraph&, const LayoutFindings& findings) const override {
    // The count line comes last and is printed even when the list is empty, as "no hazards found".
    return finding_lines(findings, "warning") + findings_count(findings) + "\n";
  }
  std::string program(const ProgramListing& listing) const override {
    return program_text(listing);
  }
  std::string instructions(std::span<const std::uint32_t> words) const override {
    return instruction_lines(words);
  }
  std::string headers(std::span<const std::uint32_t>, const HeaderLines& lines) const override {
    return lines.text;
  }
  std::string run(const vorelk_device::RunReport& report) const override {
    return run_text(report);
  }
};

// JSON, with keys named as the records' fields.
class JsonPrinter final : public ResultPrinter {
 public:
  CommandResult layout(const LaidOutGraph& laid_out) const override {
    // The sources are worked out before the first byte is written, so a refusal here leaves
    // standard output empty.
    const auto sources = vorelk_runtime::layout_sources(laid_out.graph, laid_out.layout);
    if (!sources) {
      return {EXIT_REFUSED, {}, Diagnostic{laid_out.file_name, {}, sources.error().message()}};
    }
    // A failed write counts as bad input (status 2), not as a refusal by the runtime. Part of the
    // JSON may already have been written by then.
    if (const auto written =
            write_layout_json(laid_out.graph, laid_out.layout, *sources, write_standard_output);
        !written) {
      return tool_failure(EXIT_BAD_INPUT, written.error());
    }
    return {};
  }
  std::string findings(const LaidOutGraph& laid_out,
                       const LayoutFindings& findings) const override {
    // Built from the runtime's own records in `found`, not from the messages already placed in the
    // file.
    return json_output_text(hazards_to_json(laid_out.graph, findings.found));
  }
  std::string program(const ProgramListing& listing) const override {
    return json_output_text(program_to_json(listing));
  }
  std::string instructions(std::span<const std::uint32_t> words) const override {
    return json_output_text(decoded_instructions_json(words));
  }
  std::string headers(std::span<const std::uint32_t> words, const HeaderLines&) const override {
    return json_output_text(decoded_headers_json(words));
  }
  std::string run(const vorelk_device::RunReport& report) const override {
    return json_output_text(run_to_json(report));
  }
};

}  // namespace

const ResultPrinter& printer_for(OutputFormat format) {
  // The printers hold no state and last until the program ends, so callers may keep the reference
  // and share it.
  static const TextPrinter text;
  static const JsonPrinter json;
  if (format == OutputFormat::Json) {
    return json;
  }
  return text;
}

}  // namespace hostx
