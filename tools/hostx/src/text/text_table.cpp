/*
 * Collects rows and lays them out only when written, because a column's width is known only once
 * every cell is. Writing first measures headings and rows, then sends each line through one row
 * writer.
 */
#include "text/text_table.hpp"

#include <algorithm>
#include <utility>

namespace hostx {
namespace {

constexpr std::string_view INDENT = "  ";
constexpr std::string_view GAP = "  ";

void write_row(std::string& out, const std::vector<Column>& columns,
               const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
  std::string line(INDENT);
  for (std::size_t index = 0; index < columns.size(); ++index) {
    const std::string empty;
    const std::string& cell = index < cells.size() ? cells[index] : empty;
    // The width must be at least the cell's size, since the unsigned subtraction would wrap;
    // measuring all rows beforehand ensures it.
    const std::string padding(widths[index] - cell.size(), ' ');
    if (index > 0) {
      line += GAP;
    }
    if (columns[index].align == Align::Right) {
      line += padding;
      line += cell;
    } else {
      line += cell;
      line += padding;
    }
  }
  // For a line of spaces only, npos + 1 wraps to 0 and the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  out += line;
  out += '\n';
}

}  // namespace

TextTable::TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

void TextTable::add_row(std::vector<std::string> cells) {
  // Also drops surplus cells, so each row can be indexed by column.
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

void TextTable::write(std::string& out) const {
  std::vector<std::size_t> widths;
  for (const Column& column : columns_) {
    widths.push_back(column.heading.size());
  }
  for (const auto& row : rows_) {
    for (std::size_t index = 0; index < columns_.size(); ++index) {
      // Widths count bytes.
      widths[index] = std::max(widths[index], row[index].size());
    }
  }
  std::vector<std::string> headings;
  bool has_headings = false;
  for (const Column& column : columns_) {
    headings.push_back(column.heading);
    has_headings = has_headings || !column.heading.empty();
  }
  if (has_headings) {
    write_row(out, columns_, widths, headings);
  }
  for (const auto& row : rows_) {
    write_row(out, columns_, widths, row);
  }
}

}  // namespace hostx
