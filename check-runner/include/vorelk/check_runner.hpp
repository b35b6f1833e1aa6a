#pragma once

// Public interface of the check runner: the descriptor of a check, the assertion helpers that
// check bodies use, and the entries that select, run and report a table of checks.

#include "vorelk/check_runner/assertions.hpp"
#include "vorelk/check_runner/descriptor.hpp"
#include "vorelk/check_runner/runner.hpp"
