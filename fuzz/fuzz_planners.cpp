// Host transfer planning in both directions: every plan is the plain packet-by-packet cut's and
// holds the invariants of a plan, and the closed forms (the shape of a tile-to-host plan, the
// measured program sizes) agree with planning and assembling.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "describe.hpp"
#include "fuzz_check.hpp"
#include "outcome_counts.hpp"
#include "reference_plan.hpp"
#include "transfer_fields.hpp"
#include "vorelk/exchange.hpp"

namespace {

namespace ex = vorelk_exchange;
using fuzz_support::ByteReader;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t PAGE = 4096;
const ex::ExchangeError HOST_PACKET = ex::ExchangeError::host_packet();

struct Transfer {
  bool to_tile;
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
};

std::string describe(const Transfer& t) {
  return fuzz_support::describe_transfer(t.to_tile ? "plan_host_to_tile" : "plan_tile_to_host",
                                         t.tile, t.tile_address, t.host_offset, t.bytes);
}

Transfer read_transfer(ByteReader& in) {
  const bool to_tile = in.boolean();
  const fuzz_support::TransferFields f = fuzz_support::read_transfer_fields(in, to_tile);
  return {to_tile, f.tile, f.tile_address, f.host_offset, f.bytes};
}

std::expected<std::vector<ex::HostTransferChunk>, ex::ExchangeError> plan(const Transfer& t) {
  return t.to_tile ? ex::plan_host_to_tile(t.tile, t.tile_address, t.host_offset, t.bytes)
                   : ex::plan_tile_to_host(t.tile, t.tile_address, t.host_offset, t.bytes);
}

// The invariants of a plan: chunks contiguous on both sides from the transfer's start, byte
// counts that add up to the transfer, each chunk inside one host page with the encoder's header
// for it, and a Long packet exactly where the offset is 64-aligned and at least 64 bytes of the
// transfer remain in the page: then the most it can take, in 64-byte units.
void check_plan(const Transfer& t, std::span<const ex::HostTransferChunk> chunks) {
  FUZZ_CHECK(t.bytes > 0 && t.bytes % 4 == 0 && t.host_offset % 4 == 0);
  FUZZ_CHECK(t.tile_address % (t.to_tile ? 32 : 4) == 0);
  FUZZ_CHECK(!chunks.empty());
  const std::uint64_t long_max = t.to_tile ? 1024 : 256;
  std::uint64_t tile_address = t.tile_address;
  std::uint64_t host_offset = t.host_offset;
  std::uint64_t remaining = t.bytes;
  for (const ex::HostTransferChunk& chunk : chunks) {
    FUZZ_CHECK(chunk.tile_address == tile_address);
    FUZZ_CHECK(chunk.host_offset == host_offset);
    FUZZ_CHECK(chunk.bytes >= 4 && chunk.bytes <= remaining);
    FUZZ_CHECK(host_offset / PAGE == (host_offset + chunk.bytes - 1) / PAGE);

    const auto header = t.to_tile ? ex::host_to_tile_packet(t.tile, chunk.tile_address,
                                                            chunk.host_offset, chunk.bytes)
                                  : ex::tile_to_host_packet(t.tile, chunk.host_offset, chunk.bytes);
    FUZZ_CHECK(header.has_value() && chunk.header == *header);

    const std::uint64_t in_page = std::min(remaining, PAGE - host_offset % PAGE);
    const bool long_packet = (chunk.header.word0 & 0x20000000) != 0;
    if (host_offset % 64 == 0 && in_page >= 64) {
      FUZZ_CHECK(long_packet);
      FUZZ_CHECK(chunk.bytes == std::min(in_page, long_max) / 64 * 64);
    } else {
      FUZZ_CHECK(!long_packet);
      FUZZ_CHECK(chunk.bytes == (in_page <= 60 ? in_page : 32));
    }
    tile_address += chunk.bytes;
    host_offset += chunk.bytes;
    remaining -= chunk.bytes;
  }
  FUZZ_CHECK(remaining == 0);
}

// Planning the rest of a transfer from any of its chunks gives the plan's remaining chunks.
void check_rest_of_plan(const Transfer& t, std::span<const ex::HostTransferChunk> chunks,
                        std::size_t from) {
  const ex::HostTransferChunk& first = chunks[from];
  const Transfer rest{t.to_tile, t.tile, first.tile_address, first.host_offset,
                      t.bytes - (first.host_offset - t.host_offset)};
  const auto rest_plan = plan(rest);
  FUZZ_CHECK(rest_plan.has_value());
  FUZZ_CHECK(std::ranges::equal(*rest_plan, chunks.subspan(from)));
}

// The closed-form shape of a plan: its packet count and last packet, or the same error; and for
// a to-tile plan, the packet count that sizes storage before planning.
void check_shape(const Transfer& t,
                 const std::expected<std::vector<ex::HostTransferChunk>, ex::ExchangeError>& p) {
  const auto shape = t.to_tile
                         ? ex::host_to_tile_shape(t.tile, t.tile_address, t.host_offset, t.bytes)
                         : ex::tile_to_host_shape(t.tile, t.tile_address, t.host_offset, t.bytes);
  if (t.to_tile && p) {
    FUZZ_CHECK(ex::host_to_tile_packet_count(t.host_offset, t.bytes) == p->size());
  }
  FUZZ_CHECK(shape.has_value() == p.has_value());
  if (!p) {
    FUZZ_CHECK(shape.error() == p.error());
    return;
  }
  FUZZ_CHECK(shape->packet_count == p->size());
  FUZZ_CHECK(shape->last_tile_address == p->back().tile_address);
  FUZZ_CHECK(shape->last_bytes == p->back().bytes);
}

// A measured size against the assembled program: the same word counts, or the same error.
void check_measure(const std::expected<ex::ProgramSize, ex::ExchangeError>& measured,
                   const std::expected<ex::TileToHostProgram, ex::ExchangeError>& assembled) {
  FUZZ_CHECK(measured.has_value() == assembled.has_value());
  if (!assembled) {
    FUZZ_CHECK(measured.error() == assembled.error());
    return;
  }
  FUZZ_CHECK(measured->instruction_words == assembled->instructions.size());
  FUZZ_CHECK(measured->packet_words == assembled->packet_words.size());
}

void check_measures(const Transfer& t, std::uint32_t packet_address, std::uint32_t dummy_address) {
  if (t.to_tile) {
    check_measure(ex::measure_host_to_tile_program(t.tile, t.tile_address, t.host_offset, t.bytes,
                                                   packet_address),
                  ex::assemble_host_to_tile_program(t.tile, t.tile_address, t.host_offset, t.bytes,
                                                    packet_address));
    // The command read of the same host offset into the transfer's tile address.
    check_measure(
        ex::measure_host_command_read_program(packet_address, t.tile_address, t.host_offset),
        ex::assemble_host_command_read_program(packet_address, t.tile_address, t.host_offset));
  } else {
    check_measure(ex::measure_tile_to_host_program(t.tile, t.tile_address, t.host_offset, t.bytes,
                                                   packet_address, dummy_address),
                  ex::assemble_tile_to_host_program(t.tile, t.tile_address, t.host_offset, t.bytes,
                                                    packet_address, dummy_address));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const Transfer t = read_transfer(in);
  const auto packet_address =
      in.pick<std::uint32_t>({0, 0x50160, 0x50000, 0xFFFF8, 0x100000, U32_MAX - 7});
  const auto dummy_address = in.pick<std::uint32_t>({0x50020, 0x50000, 0x53FE0, 0x54000});
  const std::uint32_t rest_choice = in.u32();
  const fuzz_support::InputDescription input([&] {
    return describe(t) + fuzz_support::describe_addresses(packet_address, 0, dummy_address);
  });

  const auto p = plan(t);
  // The plan, or its refusal, is the plain packet-by-packet cut's.
  FUZZ_CHECK(
      p == fuzz_support::reference_plan(t.to_tile, t.tile, t.tile_address, t.host_offset, t.bytes));
  fuzz_support::OutcomeCounts::count(p ? (t.to_tile ? "to-tile planned" : "to-host planned")
                                       : (t.to_tile ? "to-tile refused" : "to-host refused"));
  if (p) {
    check_plan(t, *p);
    check_rest_of_plan(t, *p, rest_choice % p->size());
  } else {
    FUZZ_CHECK(p.error() == HOST_PACKET);
  }
  check_shape(t, p);
  check_measures(t, packet_address, dummy_address);
  return 0;
}
