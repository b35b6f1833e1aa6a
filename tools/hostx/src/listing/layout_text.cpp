/*
 * Renders a built host layout as plain text, appending each section to one string in a fixed
 * order. The summary and the slice tables read the first call of the protocol, while the transfer
 * tables read the layout's own lists. A slice is located by its offset in its direction's file, so
 * BindingFile lays the graph's bindings end to end again to turn that offset into a name and a
 * local offset. A layout without calls ends after the summary, so the later sections can take the
 * front call.
 */
#include "listing/layout_text.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/integer_text.hpp"
#include "text/record_names.hpp"
#include "text/shown_text.hpp"
#include "text/text_table.hpp"

namespace hostx {
namespace {

using vorelk_package::Binding;
using vorelk_package::HostSlice;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostLayout;
using vorelk_runtime::HostTransfer;

// "<count> <noun>", with an "s" for any count but 1.
std::string counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The attach order with runs of consecutive pages shortened: "2, 0-1".
std::string page_runs(const std::vector<std::uint32_t>& pages) {
  std::string text;
  // Each pass takes the longest run that starts at `first`: for {2, 0, 1} the first pass stops at
  // once and writes "2", the second reaches index 2 and adds ", 0-1". `last` never falls below
  // `first`, so each pass moves on by at least one page.
  for (std::size_t first = 0; first < pages.size();) {
    std::size_t last = first;
    // The UINT32_MAX test ends a run before the addition could wrap to 0; without it, page
    // 4294967295 followed by page 0 would be joined as consecutive.
    while (last + 1 < pages.size() && pages[last] != UINT32_MAX &&
           pages[last + 1] == pages[last] + 1) {
      ++last;
    }
    text += text.empty() ? "" : ", ";
    text += std::to_string(pages[first]);
    if (last > first) {
      text += "-" + std::to_string(pages[last]);
    }
    first = last + 1;
  }
  return text;
}

// Where each binding of a direction lies in the direction's file (the bindings one after
// another), to name the binding of a host slice and its offset in the binding's own file, the
// file that `run` reads or writes.
class BindingFile {
 public:
  explicit BindingFile(std::span<const Binding> bindings) {
    std::uint64_t start = 0;
    // Sizes 16, 0 and 8 give the extents [0, 16) and [16, 24).
    for (const Binding& binding : bindings) {
      // The layout was built, so every size is known and the sum fits.
      const std::uint64_t size = vorelk_runtime::binding_size(binding).value_or(0);
      // An empty binding holds no byte, so it gets no extent; this keeps the starts strictly
      // ascending, the order that the binary search in extent_at needs.
      if (size != 0) {
        extents_.push_back({start, start + size, shown_text(binding.name)});
      }
      start += size;
    }
  }

  // The name of the binding that holds byte `file_offset` of the file.
  std::string name_at(std::uint64_t file_offset) const {
    const Extent* extent = extent_at(file_offset);
    return extent == nullptr ? "?" : extent->name;
  }

  // Where byte `file_offset` of the file lies in its binding's own file.
  std::string binding_offset_at(std::uint64_t file_offset) const {
    const Extent* extent = extent_at(file_offset);
    return extent == nullptr ? "?" : hex(file_offset - extent->start);
  }

 private:
  // A half-open range: `end` is the first byte after the binding.
  struct Extent {
    std::uint64_t start;
    std::uint64_t end;
    std::string name;
  };

  // Finds the first extent that starts after the offset; the one before it is the only candidate,
  // and its end decides. With [0, 16) and [16, 24), offset 16 falls in the second extent, while
  // offset 24 gives null. The pointer is into `extents_`, so it must not outlive this object.
  const Extent* extent_at(std::uint64_t file_offset) const {
    const auto after = std::upper_bound(
        extents_.begin(), extents_.end(), file_offset,
        [](std::uint64_t offset, const Extent& extent) { return offset < extent.start; });
    if (after == extents_.begin() || file_offset >= std::prev(after)->end) {
      return nullptr;
    }
    return &*std::prev(after);
  }

  std::vector<Extent> extents_;
};

std::string direction_summary(std::span<const Binding> bindings, std::size_t slices,
                              std::size_t transfers, bool command_read) {
  // Decided by the bindings, not by the counts: a direction that has bindings but no slices still
  // gets the full line with "0 slices".
  if (bindings.empty()) {
    return "none";
  }
  // The end is counted from HOST_DATA_START, so it is a host offset and not the size of the
  // direction's file.
  const auto end =
      vorelk_runtime::host_bindings_end(bindings, vorelk_runtime::HOST_DATA_START).value_or(0);
  std::string text = counted(bindings.size(), "binding") + ", end " + hex(end) + ", " +
                     counted(slices, "slice") + ", " + counted(transfers, "transfer");
  if (command_read) {
    text += " (the command read included)";
  }
  return text;
}

void write_summary(std::string& out, const vorelk_runtime::ExecutableGraph& graph,
                   const HostLayout& layout) {
  const auto& protocol = layout.protocol;
  out += "Summary\n";
  // Must come before the use of `calls.front()`, which is undefined on an empty vector.
  if (protocol.calls.empty()) {
    out += "  no host inputs and no host outputs: the layout is empty\n";
    return;
  }
  const auto& call = protocol.calls.front();
  TextTable summary({{}, {}});
  // The list holds one page more than the data pages. It must not be empty here: the size is
  // unsigned, so 0 - 1 would wrap to a huge count.
  summary.add_row({"data pages", std::to_string(protocol.pages.size() - 1)});
  // The page number is widened to 64 bits before the multiplication, so that the product is not
  // formed in a narrower type.
  summary.add_row({"command page",
                   std::to_string(protocol.command_page) + " at host offset " +
                       hex(std::uint64_t{protocol.command_page} * vorelk_exchange::HOST_PAGE_BYTES +
                           protocol.command_offset)});
  summary.add_row({"attach order", page_runs(protocol.attach_order)});
  // The transfer count comes from the layout and the slice count from the call. When there are
  // input transfers, one of the counted ones is the command read, which the row says so that the
  // count is not taken for data transfers alone.
  summary.add_row({"host inputs", direction_summary(graph.host_inputs, call.inputs.size(),
                                                    layout.inputs.size(), !layout.inputs.empty())});
  summary.add_row({"host outputs", direction_summary(graph.host_outputs, call.outputs.size(),
                                                     layout.outputs.size(), false)});
  summary.add_row({"call", shown_text(call.name) + ": command " + std::to_string(call.command) +
                               ", " + counted(call.phases, "phase")});
  summary.add_row({"startup mark", std::to_string(protocol.startup_mark)});
  summary.write(out);
}

// Starts a section: a blank line and its title, and "none" under it when it has no rows.
// Returns whether rows follow.
bool write_section_heading(std::string& out, std::string_view title, bool empty) {
  out += "\n";
  out += title;
  out += "\n";
  if (empty) {
    out += "  none\n";
  }
  return !empty;
}

void write_pages(std::string& out, std::string_view title, const std::vector<HostSlice>& slices,
                 std::span<const Binding> bindings) {
  // The heading is written in either case; returning here keeps a table with column titles but no
  // rows from following "none".
  if (!write_section_heading(out, title, slices.empty())) {
    return;
  }
  // The bindings must be those of the same direction as the slices, because file offsets start
  // again at 0 in each direction.
  const BindingFile file(bindings);
  TextTable table({{"page", Align::Right},
                   {"page offset"},
                   {"file offset"},
                   {"binding offset"},
                   {"bytes", Align::Right},
                   {"binding"}});
  for (const HostSlice& slice : slices) {
    // Name and binding offset are both looked up from the slice's first byte; if no binding holds
    // that byte, both columns show "?".
    table.add_row({std::to_string(slice.page), hex(slice.page_offset), hex(slice.file_offset),
                   file.binding_offset_at(slice.file_offset), std::to_string(slice.size),
                   file.name_at(slice.file_offset)});
  }
  table.write(out);
}

void write_transfers(std::string& out, std::string_view title,
                     const std::vector<HostTransfer>& transfers) {
  if (!write_section_heading(out, title, transfers.empty())) {
    return;
  }
  TextTable table({{"#", Align::Right},
                   {"direction"},
                   {"tile", Align::Right},
                   {"tile address"},
                   {"host offset"},
                   {"bytes", Align::Right}});
  // The number shown is the position in this direction's list, so output transfers count from 0
  // again.
  for (std::size_t index = 0; index < transfers.size(); ++index) {
    const HostTransfer& transfer = transfers[index];
    table.add_row({std::to_string(index), std::string(text_name(transfer.direction)),
                   std::to_string(transfer.physical_tile), hex(transfer.tile_address),
                   hex(transfer.host_offset), std::to_string(transfer.bytes)});
  }
  table.write(out);
}

}  // namespace

std::string layout_text(const vorelk_runtime::ExecutableGraph& graph, const HostLayout& layout) {
  std::string out;
  write_summary(out, graph, layout);
  if (layout.protocol.calls.empty()) {
    return out;
  }
  const auto& call = layout.protocol.calls.front();
  write_pages(out, "Input pages", call.inputs, graph.host_inputs);
  write_pages(out, "Output pages", call.outputs, graph.host_outputs);
  write_transfers(out, "Input transfers", layout.inputs);
  write_transfers(out, "Output transfers", layout.outputs);
  return out;
}

}  // namespace hostx
