/*
 * Puts the host map into words: row titles, band labels, hover titles, the note on widened slices,
 * the folding rule and byte counts. lane_bindings boils a range of slices down to the bindings
 * that own them, and the band labels turn that into a phrase through owners_text. Small helpers
 * for names, counts, page ranges and hex numbers keep the wording alike throughout. Binding names
 * go in as they are; escaping is left to the Element that writes the text.
 */
#include "host_map/wording.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "host_map/label_fit.hpp"
#include "host_map/style.hpp"

namespace hostx::host_map {
namespace {

// "of tensor_a" or "of 4 bindings (b3 … b6)", with the slices outside every binding.
std::string owners_text(const DirectionMap& direction, const LaneBindings& owners) {
  std::string text;
  if (owners.count == 1) {
    text = "of " + binding_name(direction, owners.first);
  } else if (owners.count > 1) {
    // The names are those of the lowest and highest binding in the range; a binding numbered
    // between them need not occur in it.
    text = "of " + counted(owners.count, "binding") + " (" + binding_name(direction, owners.first) +
           " \u2026 " + binding_name(direction, owners.last) + ")";
  }
  if (owners.unplaced) {
    text += owners.count > 0 ? ", some in no binding" : "in no binding";
  }
  return text;
}

}  // namespace

// Walks the range once, handing each slice's binding to the next lookup as its hint. Slices in no
// binding set `unplaced` and are left out of the count.
LaneBindings lane_bindings(const DirectionMap& direction, SliceRange range) {
  LaneBindings owners;
  std::vector<std::size_t> found;
  bool ordered = true;
  std::size_t hint = NO_BINDING;
  for (std::size_t at = range.begin; at < range.end; ++at) {
    const std::size_t binding = direction.binding_at(at, hint);
    hint = binding;
    if (binding == NO_BINDING) {
      owners.unplaced = true;
      continue;
    }
    // Host order follows binding order in a well-formed layout: count the changes.
    if (found.empty() || found.back() != binding) {
      // `found` grows at each change of binding, not at each slice. Bindings 2, 2, 3, 2 leave 2,
      // 3, 2 and clear `ordered`; sorting and dropping repeats then gives 2, 3 and a count of 2.
      ordered = ordered && (found.empty() || found.back() < binding);
      found.push_back(binding);
    }
  }
  // A strictly ascending list has no repeats, so it needs no sorting.
  if (!ordered) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
  owners.count = found.size();
  if (!found.empty()) {
    owners.first = found.front();
    owners.last = found.back();
  }
  return owners;
}

// Accepts NO_BINDING and indices past the end, so callers can pass the result of binding_of
// straight on. An unnamed binding goes by its index, as in "binding 4".
std::string binding_name(const DirectionMap& direction, std::size_t binding) {
  if (binding == NO_BINDING || binding >= direction.bindings().size()) {
    return "no binding";
  }
  const std::string& name = direction.bindings()[binding].name;
  return name.empty() ? "binding " + std::to_string(binding) : name;
}

// Both ends are included: 3 and 7 give "pages 3–7", 3 and 3 give "page 3".
std::string pages_text(std::uint64_t first, std::uint64_t last) {
  if (first == last) {
    return "page " + std::to_string(first);
  }
  return "pages " + std::to_string(first) + "\u2013" + std::to_string(last);
}

// The plural is a bare "s" at the end, so `singular` must be a phrase whose last word takes one.
// Zero takes the plural, as in "0 slices".
std::string counted(std::uint64_t count, const std::string& singular) {
  return std::to_string(count) + ' ' + singular + (count == 1 ? "" : "s");
}

std::string row_title(const Row& row) {
  return pages_text(row.first_page, row.last_page);
}

std::string row_subtitle(const HostMap& map, const Row& row) {
  switch (row.kind) {
    case RowKind::Page:
      // Tested before page 0, so a page 0 that holds the command word is called the command page.
      if (map.has_command_page && row.first_page == map.command_page) {
        return "command page";
      }
      return row.first_page == 0 ? "data page, 64 B reserved" : "data page";
    case RowKind::Filled:
      return counted(row.page_count(), "data page") + ", folded";
    case RowKind::Alike:
      return counted(row.page_count(), "page") + " laid out alike";
    case RowKind::Summary:
      return counted(row.page_count(), "page") + " summarised";
  }
  return {};
}

std::string band_label(const HostMap& map, Direction direction, const Row& row) {
  const DirectionMap& lanes = map.direction(direction);
  const SliceRange range = row.lanes[lane_index(direction)];
  const std::string pages = pages_text(row.first_page, row.last_page);
  const std::string slices = counted(range.size(), "slice");
  switch (row.kind) {
    case RowKind::Page:
      return {};
    case RowKind::Filled:
      // An empty lane has no first slice to take the binding from, so this must come before
      // binding_at.
      if (range.empty()) {
        return {};
      }
      // One binding fills the whole band, so its first slice is enough to name it.
      return binding_name(lanes, lanes.binding_at(range.begin)) + ": " + pages + ", " +
             counted(row.page_count(), "page") + ", " + slices;
    case RowKind::Alike: {
      const LaneBindings owners = lane_bindings(lanes, range);
      // Alike pages hold equal numbers of slices, so the division is exact: 12 slices on 4 pages
      // are "3 slices each".
      const std::string each = counted(range.size() / row.page_count(), "slice") + " each";
      if (owners.count == 1 && !owners.unplaced) {
        return binding_name(lanes, owners.first) + ": " + pages + ", " +
               counted(row.page_count(), "page") + " laid out alike (" + each + "), " + slices;
      }
      return pages + ", " + counted(row.page_count(), "page") + " laid out alike (" + each +
             "): " + slices + ' ' + owners_text(lanes, owners);
    }
    case RowKind::Summary: {
      const LaneBindings owners = lane_bindings(lanes, range);
      std::string text =
          pages + ", " + counted(row.page_count(), "page") + " not drawn one by one: " + slices;
      // A lane without slices has no owners to name, and skipping the phrase avoids a trailing
      // space.
      if (!range.empty()) {
        text += ' ' + owners_text(lanes, owners);
      }
      return text;
    }
  }
  return {};
}

std::string hex(std::uint64_t value) {
  std::array<char, 24> digits{};
  // A 64-bit value takes at most 16 hex digits, so the buffer cannot run out and the error code is
  // not looked at. to_chars writes no terminator; `end` marks where the digits stop.
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  return "0x" + std::string(digits.data(), end);
}

namespace {

// "; region slice R, tile T at 0xA": where the slice's first byte lies in tile memory.
std::string source_text(const DirectionMap& direction, std::size_t position) {
  const auto source = direction.source_at(position);
  // With no known source the title simply ends before this clause.
  if (!source) {
    return {};
  }
  return "; region slice " + std::to_string(source->region_slice) + ", tile " +
         std::to_string(source->tile) + " at " + hex(source->tile_address);
}

}  // namespace

// `position` counts in host order. The binding comes from the caller, whose walk over the slices
// has already found it.
std::string slice_title(const DirectionMap& direction, std::size_t binding, std::size_t position) {
  const vorelk_package::HostSlice& slice = direction.slice(position);
  return binding_name(direction, binding) + ": page " + std::to_string(slice.page) +
         ", page offset " + hex(slice.page_offset) + ", file offset " + hex(slice.file_offset) +
         ", " + counted(slice.size, "byte") + source_text(direction, position);
}

// `position` is a slice of the band's first page. Its page offset and size hold for each page of
// the band, but its binding, file offset and source belong to the first page alone, hence the
// "first:" in brackets.
std::string band_part_title(const DirectionMap& direction, const Row& row, std::size_t position) {
  const vorelk_package::HostSlice& slice = direction.slice(position);
  return "page offset " + hex(slice.page_offset) + ", " + counted(slice.size, "byte") +
         " on each of " + pages_text(row.first_page, row.last_page) +
         " (first: " + binding_name(direction, direction.binding_of(slice.file_offset)) +
         ", file offset " + hex(slice.file_offset) + source_text(direction, position) + ")";
}

// Adds slices in the order given for as long as the line fits by estimated width, then counts
// those left over.
std::string widened_note(const HostMap& map, const std::vector<WidenedSlice>& slices,
                         double width) {
  std::string note = "widened to show:";
  for (std::size_t at = 0; at < slices.size(); ++at) {
    const WidenedSlice& widened = slices[at];
    const std::string item =
        std::string(at == 0 ? " " : ", ") + std::string(style::direction_name(widened.direction)) +
        ' ' + binding_name(map.direction(widened.direction), widened.binding) + " (" +
        counted(widened.slice->size, "byte") + " at " + hex(widened.slice->page_offset) + ")";
    const std::size_t left = slices.size() - at - 1;
    // The tail is measured with each item, so that room for it is kept while slices remain.
    const std::string rest = left == 0 ? "" : ", and " + std::to_string(left) + " more";
    if (estimated_width(note + item + rest, style::LABEL_SIZE) > width) {
      // The count includes the slice that did not fit: of 5 slices with two named, the note ends
      // in "and 3 more slices". If even the first does not fit, the total stands in place of
      // names.
      return note + (at == 0 ? " " + counted(slices.size(), "slice")
                             : ", and " + counted(slices.size() - at, "more slice"));
    }
    note += item;
  }
  return note;
}

// The numbers come from `limits`, but the order of the steps is spelled out here, so a change to
// the folding has to be matched in this text.
std::string folding_rule_text(const FoldLimits& limits) {
  return "Runs of " + std::to_string(limits.min_run) +
         " or more pages that one binding fills (or leaves empty) in each lane fold into a band; "
         "past " +
         std::to_string(limits.max_rows) + " rows or " + std::to_string(limits.max_boxes) +
         " boxes, runs of pages laid out alike fold too, then the middle is summarised.";
}

std::string format_bytes(std::uint64_t bytes) {
  std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr std::array<std::string_view, 4> UNITS = {"KiB", "MiB", "GiB", "TiB"};
  // Below 10240 the exact count reads well enough alone; from there on a rounded size follows it,
  // as in "10240 bytes (10.0 KiB)".
  if (bytes < 10240) {
    return text;
  }
  auto scaled = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so huge sizes stay in TiB with a larger number.
  while (scaled >= 1024.0 && unit + 1 < UNITS.size()) {
    scaled /= 1024.0;
    ++unit;
  }
  std::array<char, 32> buffer{};
  // One decimal below 100, none from there: 3000000 bytes give 2.9 MiB, 153600 bytes give 150 KiB.
  const int decimals = scaled < 100.0 ? 1 : 0;
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                          std::chars_format::fixed, decimals);
  // Should the conversion fail, the exact count is returned without the brackets.
  if (error == std::errc{}) {
    text += " (";
    text.append(buffer.data(), end);
    text += ' ';
    text += UNITS[unit];
    text += ')';
  }
  return text;
}

}  // namespace hostx::host_map
