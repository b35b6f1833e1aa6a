/*
 * Turns the end offsets of the two directions into the command page, counts the phases of the call
 * and assembles the protocol record. `data_pages` has to run first, since the command page it
 * finds decides how many pages `host_exchange` lists and in what order they are attached.
 */
#include "layout/protocol_record.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "checked.hpp"
#include "layout/reserved_append.hpp"
#include "messages.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_runtime::detail {
namespace {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::HostCall;
using vorelk_package::HostPage;

constexpr std::uint32_t STARTUP_MARK = 23;
constexpr std::uint32_t GRAPH_COMMAND = 0;
constexpr std::uint64_t COMMAND_OFFSET = 0;
constexpr std::string_view GRAPH_CALL_NAME = "graph";

}  // namespace

// The data end is rounded to pages in 64 bits, so it cannot wrap to page 0: a data end above
// 2^32 - 4096 puts the command page at 2^32, which the product refuses.
std::expected<DataPages, RuntimeError> data_pages(std::uint32_t input_end,
                                                  std::uint32_t output_end) {
  // Both directions lie over the same pages, so the larger end decides. HOST_PAGE_BYTES as a floor
  // keeps page 0 a data page even when both ends are 0. With 4096-byte pages, ends of 5000 and 100
  // round up to 8192, which gives command page 2 at offset 8192.
  const std::uint32_t data_end = std::max({input_end, output_end, HOST_PAGE_BYTES});
  VORELK_TRY(const std::uint32_t command_page,
             narrow<std::uint32_t>(round_up(data_end, HOST_PAGE_BYTES) / HOST_PAGE_BYTES));
  VORELK_TRY(const std::uint32_t command_host_offset,
             checked_mul(command_page, HOST_PAGE_BYTES, COMMAND_PAGE_OFFSET_OVERFLOW));
  return DataPages{command_page, command_host_offset};
}

std::expected<std::uint32_t, RuntimeError> host_phase_count(std::size_t inputs,
                                                            std::size_t outputs) {
  VORELK_TRY(const auto input_count, narrow<std::uint64_t>(inputs));
  VORELK_TRY(const auto output_count, narrow<std::uint64_t>(outputs));
  // Three inputs and two outputs give 3 + 1 + 2 = 6 phases.
  VORELK_TRY(const std::uint64_t with_turn,
             checked_add(input_count, std::uint64_t{1}, HOST_PHASE_COUNT_OVERFLOW));
  VORELK_TRY(const std::uint64_t phases,
             checked_add(with_turn, output_count, HOST_PHASE_COUNT_OVERFLOW));
  return narrow<std::uint32_t>(phases);
}

vorelk_package::HostExchange host_exchange(const DataPages& pages, std::uint32_t phases,
                                           std::vector<vorelk_package::HostSlice> inputs,
                                           std::vector<vorelk_package::HostSlice> outputs) {
  // Filled as local vectors, then moved into the record (docs/performance.md says why).
  const std::uint32_t command_page = pages.command_page;
  std::vector<HostPage> host_pages;
  // Widened before adding 1, so the sum is not taken in 32 bits. The count must cover every append
  // below, because `append_reserved` treats a full vector as unreachable.
  host_pages.reserve(std::size_t{command_page} + 1);
  for (std::uint32_t index = 0; index <= command_page; ++index) {
    append_reserved(host_pages, HostPage{index, HOST_PAGE_BYTES});
  }
  std::vector<std::uint32_t> attach_order;
  attach_order.reserve(std::size_t{command_page} + 1);
  // For command page 2 the order becomes 2, 0, 1.
  append_reserved(attach_order, command_page);
  for (std::uint32_t index = 0; index < command_page; ++index) {
    append_reserved(attach_order, index);
  }
  vorelk_package::HostExchange protocol;
  protocol.startup_mark = STARTUP_MARK;
  protocol.command_page = command_page;
  protocol.command_offset = COMMAND_OFFSET;
  protocol.pages = std::move(host_pages);
  protocol.attach_order = std::move(attach_order);
  protocol.calls.push_back(HostCall{std::string(GRAPH_CALL_NAME), GRAPH_COMMAND, phases,
                                    std::move(inputs), std::move(outputs)});
  return protocol;
}

}  // namespace vorelk_runtime::detail
