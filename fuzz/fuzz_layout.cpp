// The host layout builder on small graphs: it gives what the plain layout gives, errors included;
// a built layout has every property of a layout, every sequence of it holds exactly its records,
// and every one of its transfers assembles in every role of its direction and verifies; a
// refusal is the first failure in the builder's order, with one of the runtime's fixed messages
// or an exchange error's message.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "fuzz_check.hpp"
#include "graph_reader.hpp"
#include "layout/plain_layout.hpp"
#include "layout_model.hpp"
#include "outcome_counts.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace rt = vorelk_runtime;
using layout_model::LAYOUT_PAGE;
using layout_model::LayoutModel;
using layout_model::PlacedBinding;
using vorelk_package::HostSlice;
using vorelk_package::RegionSlice;

// The layout's pages and host slices grow with its data end and its slices' sizes; beyond these
// an input is left out unless its sizing fails (which ends the build before anything is laid
// out). A layout of up to 2^32 bytes of host data (up to a million pages, a fraction of a
// second under the sanitizers) is built only when the low four bits of the input's first byte
// are all set, so that the 32-bit edges are reached without slowing every input down.
constexpr std::uint64_t DATA_END_LIMIT = 64u << 20;
constexpr std::uint64_t REGION_BYTES_LIMIT = 64u << 20;
constexpr std::uint8_t FAR_LAYOUT_FLAGS = 0x0F;

bool too_large(const rt::ExecutableGraph& g, const LayoutModel& model, std::uint8_t flags) {
  if (model.sizing_failure) {
    return false;
  }
  std::uint64_t region_bytes = 0;
  for (const auto* bindings : {&g.host_inputs, &g.host_outputs}) {
    for (const auto& b : *bindings) {
      for (const RegionSlice& r : b.slices) {
        region_bytes += r.size;  // each at most 2^32 once sizing succeeds: no overflow
      }
    }
  }
  if (region_bytes > REGION_BYTES_LIMIT) {
    return true;
  }
  return model.data_pages * LAYOUT_PAGE > DATA_END_LIMIT &&
         (flags & FAR_LAYOUT_FLAGS) != FAR_LAYOUT_FLAGS;
}

// Pages 0 to D - 1 of data and the command page D, attached first; one call "graph" whose phase
// count is inputs + 1 + outputs.
void check_pages_and_call(const rt::HostLayout& layout, std::uint64_t data_pages) {
  const auto& protocol = layout.protocol;
  FUZZ_CHECK(protocol.pages.size() == data_pages + 1);
  for (std::size_t i = 0; i < protocol.pages.size(); ++i) {
    FUZZ_CHECK(protocol.pages[i].index == i);
    FUZZ_CHECK(protocol.pages[i].size == LAYOUT_PAGE);
  }
  FUZZ_CHECK(protocol.command_page == data_pages);
  FUZZ_CHECK(protocol.attach_order.size() == data_pages + 1);
  FUZZ_CHECK(protocol.attach_order[0] == data_pages);
  for (std::size_t i = 1; i < protocol.attach_order.size(); ++i) {
    FUZZ_CHECK(protocol.attach_order[i] == i - 1);
  }
  FUZZ_CHECK(protocol.startup_mark == 23);
  FUZZ_CHECK(protocol.command_offset == 0);
  FUZZ_CHECK(protocol.calls.size() == 1);
  const auto& call = protocol.calls[0];
  FUZZ_CHECK(call.name == "graph");
  FUZZ_CHECK(call.command == 0);
  FUZZ_CHECK(call.phases == layout.inputs.size() + 1 + layout.outputs.size());
}

// Every host slice holds at least one byte within one data page, past the first 64 bytes.
void check_slices_in_pages(const std::vector<HostSlice>& slices, std::uint32_t command_page) {
  for (const HostSlice& s : slices) {
    FUZZ_CHECK(s.size >= 1);
    FUZZ_CHECK(s.page_offset + s.size <= LAYOUT_PAGE);
    FUZZ_CHECK(s.page < command_page);
    if (s.page == 0) {
      FUZZ_CHECK(s.page_offset >= 64);
    }
  }
}

// The host slices from `next` on cover the region slice `r` of a binding placed at `placed`:
// exactly its bytes, contiguous in host and file order. Advances `next` past them.
void check_covers(const std::vector<HostSlice>& slices, std::size_t& next, const RegionSlice& r,
                  const PlacedBinding& placed) {
  std::uint64_t host = placed.host_base + r.file_offset;
  std::uint64_t file = placed.file_start + r.file_offset;
  std::uint64_t left = r.size;
  while (left > 0) {
    FUZZ_CHECK(next < slices.size());
    const HostSlice& s = slices[next++];
    FUZZ_CHECK(std::uint64_t{s.page} * LAYOUT_PAGE + s.page_offset == host);
    FUZZ_CHECK(s.file_offset == file);
    FUZZ_CHECK(s.size >= 1 && s.size <= left);
    host += s.size;
    file += s.size;
    left -= s.size;
  }
}

void check_coverage(const std::vector<vorelk_package::Binding>& bindings,
                    const std::vector<PlacedBinding>& placed,
                    const std::vector<HostSlice>& slices) {
  std::size_t next = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (const RegionSlice& r : bindings[b].slices) {
      check_covers(slices, next, r, placed[b]);
    }
  }
  FUZZ_CHECK(next == slices.size());
}

void check_layout(const rt::ExecutableGraph& g, const LayoutModel& model,
                  const rt::HostLayout& layout) {
  check_pages_and_call(layout, model.data_pages);
  const auto& call = layout.protocol.calls[0];
  check_slices_in_pages(call.inputs, layout.protocol.command_page);
  check_slices_in_pages(call.outputs, layout.protocol.command_page);
  check_coverage(g.host_inputs, model.inputs.bindings, call.inputs);
  check_coverage(g.host_outputs, model.outputs.bindings, call.outputs);

  // Inputs: the command read, then the planned packets of each region slice; outputs: the
  // region slices.
  std::vector<rt::HostTransfer> inputs;
  std::vector<rt::HostTransfer> outputs;
  FUZZ_CHECK(!layout_model::model_transfers(g, model, inputs, outputs).has_value());
  FUZZ_CHECK(layout.inputs == inputs);
  FUZZ_CHECK(layout.outputs == outputs);
  for (const rt::HostTransfer& t : layout.inputs) {
    FUZZ_CHECK(t.host_offset / LAYOUT_PAGE ==
               (std::uint64_t{t.host_offset} + t.bytes - 1) / LAYOUT_PAGE);
  }
}

// Every sequence was reserved for exactly the records it holds.
void check_capacities(const rt::HostLayout& layout) {
  const auto& protocol = layout.protocol;
  FUZZ_CHECK(layout.inputs.capacity() == layout.inputs.size());
  FUZZ_CHECK(layout.outputs.capacity() == layout.outputs.size());
  FUZZ_CHECK(protocol.pages.capacity() == protocol.pages.size());
  FUZZ_CHECK(protocol.attach_order.capacity() == protocol.attach_order.size());
  for (const auto& call : protocol.calls) {
    FUZZ_CHECK(call.inputs.capacity() == call.inputs.size());
    FUZZ_CHECK(call.outputs.capacity() == call.outputs.size());
  }
}

// Every transfer of the layout assembles in every role of its direction at the runtime's fixed
// addresses, reads no tile memory out of a send's reach, and the verifier accepts each program.
void check_transfers_assemble(const rt::HostLayout& layout) {
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const rt::HostTransfer& t : *transfers) {
      FUZZ_CHECK(layout_model::within_send_reach(t));
      for (const rt::HostProgramRole role :
           {rt::HostProgramRole::Complete, rt::HostProgramRole::Coordinator,
            rt::HostProgramRole::Source}) {
        if (t.direction == rt::HostDirection::CommandRead &&
            role != rt::HostProgramRole::Complete) {
          continue;
        }
        const auto program = rt::assemble_host_program(
            t, role, rt::HOST_PACKET_ADDRESS, rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS);
        FUZZ_CHECK(program.has_value());
        FUZZ_CHECK(rt::verify_host_program(*program, t, role, rt::HOST_PACKET_ADDRESS,
                                           rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS)
                       .has_value());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ByteReader in(data, size);
  const std::uint8_t flags = in.u8();
  const rt::ExecutableGraph g = fuzz_support::read_graph(in);
  const LayoutModel model = layout_model::model_layout(g);
  if (too_large(g, model, flags)) {
    fuzz_support::OutcomeCounts::count("left out: too large");
    return 0;
  }
  const fuzz_support::InputDescription input([&] { return fuzz_support::describe_graph(g); });

  const auto layout = rt::build_host_layout(g);
  // The fast layout gives what the plain one gives, errors included.
  FUZZ_CHECK(layout == rt::detail::plain_host_layout(g));
  const auto expected = layout_model::expected_failure(g, model);
  const fuzz_support::InputDescription outcome([&] {
    return "built: " + (layout ? std::string("a layout") : layout.error().message()) +
           "; expected: " + expected.value_or("a layout");
  });
  if (!layout) {
    fuzz_support::OutcomeCounts::count("refused: " + layout.error().message());
    FUZZ_CHECK(layout_model::FAILURE_MESSAGES.contains(layout.error().message()));
    FUZZ_CHECK(expected == layout.error().message());
    return 0;
  }
  fuzz_support::OutcomeCounts::count(model.data_pages * LAYOUT_PAGE > DATA_END_LIMIT ? "built: far"
                                                                                     : "built");
  FUZZ_CHECK(!expected.has_value());
  if (g.host_inputs.empty() && g.host_outputs.empty()) {
    FUZZ_CHECK(*layout == rt::HostLayout{});
    return 0;
  }
  check_layout(g, model, *layout);
  check_capacities(*layout);
  check_transfers_assemble(*layout);
  return 0;
}
