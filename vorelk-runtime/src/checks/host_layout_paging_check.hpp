#pragma once

#include "vorelk/check_runner.hpp"

namespace vorelk_runtime::tests {

// Lays out a graph whose single binding fills a whole host page, starting 64 bytes into the host
// memory of both directions, and verifies that the layout pages it without any packet crossing a
// host page. Stops at the first property that does not hold.
void host_layout_pages_large_bindings_without_crossing_packets();

// The runner's descriptor of the check above.
extern const check_runner::CheckDescriptor HOST_LAYOUT_PAGES_LARGE_BINDINGS_CHECK;

}  // namespace vorelk_runtime::tests

namespace vorelk_runtime {

// Hands the table of built-in checks to the check runner. Returns when every selected check
// passed; otherwise the runner ends the process with its failure status.
void main();

}  // namespace vorelk_runtime
