#include "colour.hpp"

#include <unistd.h>

#include <iostream>

namespace check_runner::detail {

namespace {

// std::cout's buffer before anything could redirect it. Including <iostream> above makes
// std::cout ready before this is initialised.
const std::streambuf* const STARTUP_STDOUT_BUFFER = std::cout.rdbuf();

bool writes_to_terminal(const std::ostream& out) {
  return &out == &std::cout && std::cout.rdbuf() == STARTUP_STDOUT_BUFFER &&
         isatty(STDOUT_FILENO) == 1;
}

}  // namespace

Colouring report_colouring(ColorChoice choice, const std::ostream& out) {
  switch (choice) {
    case ColorChoice::Always:
      return Colouring::Ansi;
    case ColorChoice::Never:
      return Colouring::Plain;
    case ColorChoice::Auto:
      return writes_to_terminal(out) ? Colouring::Ansi : Colouring::Plain;
  }
  return Colouring::Plain;
}

}  // namespace check_runner::detail
