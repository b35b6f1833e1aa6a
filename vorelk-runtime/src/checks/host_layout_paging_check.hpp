#pragma once

#include "vorelk/check_runner.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_runtime::tests {

// Lays out a graph whose single binding fills a whole host page, starting 64 bytes into the host
// memory of both directions, and verifies that the layout pages it without any packet crossing a
// host page. Stops at the first property that does not hold.
void host_layout_pages_large_bindings_without_crossing_packets();

// The graph the check lays out: one 4096-byte binding on tile 0, as the only host input and the
// only host output.
ExecutableGraph payload_graph();

// The properties the check verifies, in order, on a layout of the payload graph: standard page
// sizes, 4096 bytes of slices per direction, every slice within one data page, every transfer
// planning into packets that stay within one page, the call's phase count, and packet words of
// the output transfer's complete program larger than HOST_PACKET_ALIGNMENT. Stops the check
// (throws check_runner::AssertionFailure) at the first that does not hold.
void verify_payload_layout(const HostLayout& layout);

// The runner's descriptor of the check above.
extern const check_runner::CheckDescriptor HOST_LAYOUT_PAGES_LARGE_BINDINGS_CHECK;

}  // namespace vorelk_runtime::tests
