/*
 * Streams positions and diagnostics as compact colon-separated text, the second operator building
 * on the first.
 */
#include "text/diagnostic.hpp"

#include <ostream>

namespace hostx {

std::ostream& operator<<(std::ostream& out, const TextPosition& position) {
  return out << position.line << ':' << position.column;
}

std::ostream& operator<<(std::ostream& out, const Diagnostic& diagnostic) {
  if (!diagnostic.file.empty()) {
    out << diagnostic.file;
    // A position is printed only behind a file name.
    if (diagnostic.position) {
      out << ':' << *diagnostic.position;
    }
    out << ": ";
  }
  return out << diagnostic.message;
}

}  // namespace hostx
