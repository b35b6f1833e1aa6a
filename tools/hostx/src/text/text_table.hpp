#pragma once

// A table of text in aligned columns for the tool's listings: a heading row (left out when every
// heading is empty), then one row per entry, each column as wide as its widest cell, cells two
// spaces apart, rows indented by two.

#include <cstddef>
#include <string>
#include <vector>

namespace hostx {

enum class Align { Left, Right };

struct Column {
  std::string heading;
  Align align = Align::Left;
};

class TextTable {
 public:
  explicit TextTable(std::vector<Column> columns);

  // A row of one cell per column; missing cells are empty.
  void add_row(std::vector<std::string> cells);

  // Appends the table to `out`, every line ending in a newline and carrying no trailing spaces.
  void write(std::string& out) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace hostx
