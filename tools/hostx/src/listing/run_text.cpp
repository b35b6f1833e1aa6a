/*
 * Turns a run report into text: a table of input bindings, one of output bindings, then one line
 * per damage. Both tables come from write_bindings, and all sections are appended to the same
 * string, with the blank lines between them added by run_text.
 */
#include "listing/run_text.hpp"

#include <span>
#include <string_view>

#include "text/shown_text.hpp"
#include "text/text_table.hpp"
#include "text/utf8_text.hpp"

namespace hostx {
namespace {

void write_bindings(std::string_view heading,
                    std::span<const vorelk_device::BindingResult> bindings, std::string& out) {
  out += heading;
  out += '\n';
  // Returns before the table is built, so that no column titles appear without rows.
  if (bindings.empty()) {
    out += "  none\n";
    return;
  }
  TextTable table({{"binding"},
                   {"bytes", Align::Right},
                   {"transfers", Align::Right},
                   {"packets", Align::Right},
                   {"arrived"}});
  for (const vorelk_device::BindingResult& binding : bindings) {
    // The damaged count is what is left after the intact bytes: 64 bytes with 60 intact read "4
    // bytes damaged", with 63 intact "1 byte damaged".
    table.add_row({shown_text(binding.name), std::to_string(binding.bytes),
                   std::to_string(binding.transfers), std::to_string(binding.packets),
                   binding.intact()
                       ? "intact"
                       : std::to_string(binding.bytes - binding.intact_bytes) +
                             (binding.bytes - binding.intact_bytes == 1 ? " byte damaged"
                                                                        : " bytes damaged")});
  }
  table.write(out);
}

}  // namespace

std::string run_text(const vorelk_device::RunReport& report) {
  std::string out;
  write_bindings("Inputs", report.inputs, out);
  out += '\n';
  write_bindings("Outputs", report.outputs, out);
  out += "\nDamage\n";
  // No return is needed here, since the loop below does nothing for an empty list.
  if (report.damage.empty()) {
    out += "  none\n";
  }
  for (const vorelk_device::Damage& damage : report.damage) {
    // The line names bindings as the graph does: escaped, it stays one line on a terminal.
    out += "  " + one_line_text(vorelk_device::format_damage(damage, report)) + "\n";
  }
  return out;
}

}  // namespace hostx
