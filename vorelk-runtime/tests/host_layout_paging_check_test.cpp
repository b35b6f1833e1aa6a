/*
 * Shows that the paging check accepts the layout built for its payload graph and that it notices
 * when a property is broken. Each failure case builds that layout afresh, alters it in place and
 * compares the message of the check's assertion failure word for word. Rewording an assertion in
 * the check therefore means changing the text expected here.
 */
#include "checks/host_layout_paging_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vorelk/runtime.hpp"

namespace vorelk_runtime::tests {
namespace {

// The message the check stops with on `layout`, or "" when every property holds.
std::string stop_message(const HostLayout& layout) {
  // Just the check's own assertion failure becomes a message; another exception passes through and
  // fails the test.
  try {
    verify_payload_layout(layout);
  } catch (const check_runner::AssertionFailure& failure) {
    return failure.message();
  }
  return "";
}

// A failed build is reported without stopping, since a fatal assertion can't be used in a function
// that returns a value; the caller then gets an empty layout.
HostLayout payload_layout() {
  auto layout = build_host_layout(payload_graph());
  EXPECT_TRUE(layout.has_value()) << layout.error();
  return layout.value_or(HostLayout{});
}

TEST(HostLayoutPagingCheck, PassesOnThePayloadLayout) {
  EXPECT_EQ(stop_message(payload_layout()), "");
  EXPECT_NO_THROW(host_layout_pages_large_bindings_without_crossing_packets());
}

// Each altered layout breaks one property; the check must stop there with that property's
// message (the computed value on the left of an equality, the expected one on the right).
TEST(HostLayoutPagingCheck, StopsAtTheBrokenPropertyWithItsMessage) {
  const std::string SLICE_PLACEMENT =
      "assertion failed: slice.page != layout.protocol.command_page && slice.page_offset + "
      "slice.size <= HOST_PAGE_BYTES";
  struct Case {
    const char* name;
    std::function<void(HostLayout&)> alter;
    std::string message;
  };
  // An alteration must leave the properties checked before its own intact, or an earlier message
  // appears. The binding's 4096 bytes lie in slices of 4032 and 64: shrinking the second to 60
  // gives 4092, growing the first to 4036 gives 4100. Moving the first to offset 128 keeps the sum
  // at 4096 but ends it at 4160, past its page, so the placement check is what stops.
  const Case cases[] = {
      {"page of another size", [](HostLayout& l) { l.protocol.pages[1].size = 4095; },
       "assertion failed: page.size == std::uint64_t{HOST_PAGE_BYTES}"},
      {"input slices short of the binding",
       [](HostLayout& l) { l.protocol.calls[0].inputs[1].size = 60; },
       "assertion `left == right` failed\n  left: 4092\n right: 4096"},
      {"output slices beyond the binding",
       [](HostLayout& l) { l.protocol.calls[0].outputs[0].size = 4036; },
       "assertion `left == right` failed\n  left: 4100\n right: 4096"},
      {"input slice on the command page",
       [](HostLayout& l) { l.protocol.calls[0].inputs[1].page = 2; }, SLICE_PLACEMENT},
      {"output slice leaving its page",
       [](HostLayout& l) { l.protocol.calls[0].outputs[0].page_offset = 128; }, SLICE_PLACEMENT},
      {"transfer the planner refuses", [](HostLayout& l) { l.inputs[1].bytes = 0; },
       "planning a transfer failed: HostPacket"},
      {"phase count of the doubled rule", [](HostLayout& l) { l.protocol.calls[0].phases = 14; },
       "assertion `left == right` failed\n  left: 14\n right: 8"},
      {"output transfer of one packet", [](HostLayout& l) { l.outputs[0].bytes = 64; },
       "assertion failed: packet_bytes > HOST_PACKET_ALIGNMENT"},
      {"output program the assembler refuses",
       [](HostLayout& l) { l.outputs[0].physical_tile = 2048; },
       "host_packet_size failed: HostPacket"},
      {"no call", [](HostLayout& l) { l.protocol.calls.clear(); },
       "index out of bounds: the layout's protocol has no call"},
      {"no to-host output transfer",
       [](HostLayout& l) { l.outputs[0].direction = HostDirection::ToTile; },
       "missing value: the layout has no to-host output transfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that alterations don't add up.
    HostLayout layout = payload_layout();
    c.alter(layout);
    EXPECT_EQ(stop_message(layout), c.message);
  }
}

}  // namespace
}  // namespace vorelk_runtime::tests
