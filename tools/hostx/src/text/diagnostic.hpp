#pragma once

// What the tool reports when it cannot do what it was asked: a message, and the file and the
// place in it that the message is about.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace hostx {

// A line and a column of a text, both counted from 1 in bytes; a newline is the last character
// of its line.
struct TextPosition {
  std::uint32_t line = 1;
  std::uint32_t column = 1;

  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct Diagnostic {
  // The file the message is about ("<stdin>" for standard input); empty when it is about the
  // tool's command line or output.
  std::string file;
  // Where in `file`, when the message is about one value or character of it.
  std::optional<TextPosition> position;
  std::string message;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// "LINE:COLUMN", as tests print it.
std::ostream& operator<<(std::ostream& out, const TextPosition& position);

// "FILE:LINE:COLUMN: MESSAGE", "FILE: MESSAGE" or "MESSAGE", as tests print it.
std::ostream& operator<<(std::ostream& out, const Diagnostic& diagnostic);

}  // namespace hostx
