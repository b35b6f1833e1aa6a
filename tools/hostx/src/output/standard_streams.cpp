#include "output/standard_streams.hpp"

#include <unistd.h>

#include <cstring>
#include <new>

#include "output/descriptor_write.hpp"
#include "text/utf8_text.hpp"

namespace hostx {
namespace {

void append_cut(std::string& line, std::string_view text, std::size_t limit) {
  // The limit applies before escaping, so the escaped text and the "..." can take the line past
  // it.
  const std::string_view kept = utf8_prefix(text, limit);
  append_escaped(line, kept, Quoting::None);
  if (kept.size() < text.size()) {
    line += "...";
  }
}

}  // namespace

std::expected<void, std::string> write_standard_output(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    return std::unexpected(std::string("cannot write standard output: ") + std::strerror(error));
  }
  return {};
}

std::string error_line(const Diagnostic& error) {
  return diagnostic_line(error, "error");
}

std::string diagnostic_line(const Diagnostic& error, std::string_view severity) {
  std::string line;
  if (error.file.empty()) {
    line = TOOL_NAME;
  } else {
    append_cut(line, error.file, ERROR_FILE_NAME_LIMIT);
    if (error.position) {
      line +=
          ':' + std::to_string(error.position->line) + ':' + std::to_string(error.position->column);
    }
  }
  line += ": ";
  line += severity;
  line += ": ";
  append_cut(line, error.message, ERROR_MESSAGE_LIMIT);
  return line;
}

void report_error(const Diagnostic& error) {
  constexpr std::string_view OUT_OF_MEMORY = "vorelk-hostx: error: out of memory\n";
  std::string line;
  try {
    line = error_line(error);
    line += '\n';
  } catch (const std::bad_alloc&) {
    // Empty marks the failure, since a finished line holds at least ": error: ".
    line.clear();
  }
  // A view of either text needs no allocation, so this still works when memory has run out.
  const std::string_view written = line.empty() ? OUT_OF_MEMORY : std::string_view(line);
  [[maybe_unused]] const int ignored = write_all(STDERR_FILENO, written);
}

void report_lines(std::string_view lines) {
  [[maybe_unused]] const int ignored = write_all(STDERR_FILENO, lines);
}

}  // namespace hostx
