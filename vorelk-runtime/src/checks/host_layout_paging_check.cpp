/*
 * Lays out a graph whose one 4096-byte binding is both host input and host output, and checks the
 * result against the page rules. `payload_graph` makes the graph, `build_host_layout` lays it out,
 * and `verify_payload_layout` checks pages, slices, transfers, phase count and packet size in
 * turn. Packets are planned again from each transfer's own fields, so the page test rests on the
 * exchange planner's result.
 */
#include "checks/host_layout_paging_check.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_runtime::tests {
namespace {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::HostCall;
using vorelk_package::HostPage;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

constexpr std::uint32_t PAYLOAD_BYTES = 4096;

// One binding of 4096 bytes on tile 0; it starts 64 bytes into host memory, so it spans two pages.
Binding payload_binding() {
  // The slice ends at 0x53000 + 4096 = 0x54000, so its last byte, 0x53fff, is the last one a
  // host-to-tile header can name. A larger size or higher address would leave that window.
  return Binding{
      .name = "payload",
      .dtype = "u8",
      .shape = {PAYLOAD_BYTES},
      .slices = {RegionSlice{
          .tile = 0, .tile_address = 0x53000, .file_offset = 0, .size = PAYLOAD_BYTES}},
  };
}

// The value of a fallible step, or a stop of the check that shows the step's error.
template <class T, class E>
T value_or_stop(std::expected<T, E> result, std::string_view step,
                std::source_location location = std::source_location::current()) {
  // `fail` must not return, since dereferencing an expected that holds an error is undefined. The
  // default `location` is evaluated at the call, so the failure points at the caller's line.
  if (!result) {
    check_runner::fail(std::string(step) + " failed: " + result.error().diagnostic(), location);
  }
  return std::move(*result);
}

// Plans the transfer's packets again and reports whether each one starts and ends in the same host
// page. A transfer that cannot be planned stops the check with the planner's error.
bool packets_stay_within_pages(const HostTransfer& transfer) {
  // A command read takes the host-to-tile planner too, as it also moves bytes from host to tile.
  const auto plan = transfer.direction == HostDirection::ToHost
                        ? vorelk_exchange::plan_tile_to_host
                        : vorelk_exchange::plan_host_to_tile;
  const std::vector<vorelk_exchange::HostTransferChunk> chunks = value_or_stop(
      plan(transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes),
      "planning a transfer");
  return std::all_of(chunks.begin(), chunks.end(), [](const auto& chunk) {
    // The last byte is inclusive, so a chunk may end exactly at a page boundary: 64 bytes starting
    // 64 before the boundary end one byte below it. This needs chunks of at least one byte.
    const std::uint32_t last_byte = chunk.host_offset + chunk.bytes - 1;
    return chunk.host_offset / HOST_PAGE_BYTES == last_byte / HOST_PAGE_BYTES;
  });
}

std::uint64_t total_size(const std::vector<HostSlice>& slices) {
  std::uint64_t total = 0;
  for (const HostSlice& slice : slices) {
    total += slice.size;
  }
  return total;
}

}  // namespace

ExecutableGraph payload_graph() {
  Binding binding = payload_binding();
  ExecutableGraph graph;
  graph.schedule.tile_count = 1472;
  // Copied here and moved only on the next line; the other order would push a moved-from binding.
  graph.host_inputs.push_back(binding);
  graph.host_outputs.push_back(std::move(binding));
  return graph;
}

void host_layout_pages_large_bindings_without_crossing_packets() {
  const ExecutableGraph graph = payload_graph();
  const HostLayout layout = value_or_stop(build_host_layout(graph), "build_host_layout");
  verify_payload_layout(layout);
}

void verify_payload_layout(const HostLayout& layout) {
  if (layout.protocol.calls.empty()) {
    check_runner::fail("index out of bounds: the layout's protocol has no call");
  }
  const HostCall& call = layout.protocol.calls[0];

  for (const HostPage& page : layout.protocol.pages) {
    CHECK_RUNNER_ASSERT(page.size == std::uint64_t{HOST_PAGE_BYTES});
  }

  CHECK_RUNNER_ASSERT_EQ(total_size(call.inputs), std::uint64_t{PAYLOAD_BYTES});
  CHECK_RUNNER_ASSERT_EQ(total_size(call.outputs), std::uint64_t{PAYLOAD_BYTES});

  for (const std::vector<HostSlice>* slices : {&call.inputs, &call.outputs}) {
    // A slice may fill its page to the last byte, hence `<=`.
    for (const HostSlice& slice : *slices) {
      // clang-format off
      CHECK_RUNNER_ASSERT(slice.page != layout.protocol.command_page && slice.page_offset + slice.size <= HOST_PAGE_BYTES);
      // clang-format on
    }
  }

  for (const std::vector<HostTransfer>* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      CHECK_RUNNER_ASSERT(packets_stay_within_pages(transfer));
    }
  }

  // The call's phase count: the number of input transfers (the command read included), plus
  // one, plus the number of output transfers.
  const std::uint64_t transfer_phases = layout.inputs.size() + 1 + layout.outputs.size();
  // Tested before the cast below, which would silently drop the high bits. For instance, a command
  // read, four to-tile transfers and one to-host transfer give 5 + 1 + 1 = 7 phases.
  if (transfer_phases > std::numeric_limits<std::uint32_t>::max()) {
    check_runner::fail("out of range integral type conversion attempted");
  }
  CHECK_RUNNER_ASSERT_EQ(call.phases, static_cast<std::uint32_t>(transfer_phases));

  const auto output = std::find_if(
      layout.outputs.begin(), layout.outputs.end(),
      [](const HostTransfer& transfer) { return transfer.direction == HostDirection::ToHost; });
  if (output == layout.outputs.end()) {
    check_runner::fail("missing value: the layout has no to-host output transfer");
  }
  // Sizing assembles the transfer's complete program, so an assembly error stops the check here.
  const std::uint64_t packet_bytes = value_or_stop(host_packet_size(*output), "host_packet_size");
  CHECK_RUNNER_ASSERT(packet_bytes > HOST_PACKET_ALIGNMENT);
}

namespace {

check_runner::CheckOutcome run_host_layout_pages_large_bindings_check() {
  host_layout_pages_large_bindings_without_crossing_packets();
  return std::nullopt;
}

}  // namespace

// A namespace-scope const has internal linkage unless declared extern earlier, so the header's
// declaration must precede this definition for the check table to link to it.
const check_runner::CheckDescriptor HOST_LAYOUT_PAGES_LARGE_BINDINGS_CHECK{
    .name = "tests::host_layout_pages_large_bindings_without_crossing_packets",
    .ignored = false,
    .ignore_message = std::nullopt,
    .expected_failure = {},
    .location = std::source_location::current(),
    .kind = check_runner::CheckKind::Test,
    .entry = run_host_layout_pages_large_bindings_check,
};

}  // namespace vorelk_runtime::tests
