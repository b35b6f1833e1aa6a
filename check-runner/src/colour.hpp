#pragma once

// Whether the report's result words are coloured: the --color choice, and for auto whether the
// report goes to a terminal.

#include <iosfwd>

#include "options.hpp"

namespace check_runner::detail {

enum class Colouring { Plain, Ansi };

// always colours and never does not. auto colours only when `out` is std::cout, still writing
// through the buffer it had when the program started, and file descriptor 1 is a terminal: a
// report into a pipe, a file or a redirected std::cout stays plain.
[[nodiscard]] Colouring report_colouring(ColorChoice choice, const std::ostream& out);

}  // namespace check_runner::detail
