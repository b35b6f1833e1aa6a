// The virtual device's executor on arbitrary programs: instruction and packet words made from the
// input, or an assembled program with bits flipped and words dropped or doubled. Whatever the
// words, a run ends in a trace or a DeviceError, never a crash; every write it announces lies in
// tile memory or host memory, host memory changes only where packet data was announced, the
// trace agrees with the writes, and an unaltered program that the verifier accepts (one a layout
// may hold) runs to its end and moves its bytes exactly, while one it refuses (its data runs past
// a send's reach) does not run to its end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "byte_reader.hpp"
#include "fuzz_check.hpp"
#include "outcome_counts.hpp"
#include "transfer_fields.hpp"
#include "vorelk/device.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace {

namespace dv = vorelk_device;
namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;
using fuzz_support::ByteReader;

constexpr std::uint32_t TOWARDS_HOST = 3;
constexpr std::uint32_t DATA_ADDRESS = 0x53000;
constexpr std::uint32_t FIXED_WORDS[] = {0x4180000F, 0x41800001, 0x41800000, 0x41800003,
                                         0x43A00000};

// Checks every write the device announces and remembers where host memory may change.
class WriteChecker final : public dv::WriteObserver {
 public:
  void before_write(const dv::MemoryWrite& write, const dv::DeviceMemory&,
                    std::span<const std::byte> host) override {
    const std::uint64_t end = write.address + write.bytes;
    if (write.cause == dv::WriteCause::PacketData) {
      FUZZ_CHECK(end <= host.size());
      host_ranges.emplace_back(write.address, end);
      host_bytes += write.bytes;
      return;
    }
    FUZZ_CHECK(write.tile < dv::DEVICE_TILE_COUNT);
    FUZZ_CHECK(end <= dv::TILE_MEMORY_BYTES);
    if (write.cause == dv::WriteCause::ReadAnswer) {
      FUZZ_CHECK(std::uint64_t{write.host_offset} + write.bytes <= host.size());
      tile_bytes += write.bytes;
    }
  }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> host_ranges;
  std::uint64_t host_bytes = 0;
  std::uint64_t tile_bytes = 0;
};

std::uint32_t read_instruction(ByteReader& in, std::uint32_t packet_address) {
  switch (in.below(8)) {
    case 0:
      return in.u32();
    case 1: {
      const auto send =
          ex::encode_send(in.below(64), in.boolean() ? TOWARDS_HOST : in.below(8),
                          in.pick<std::uint32_t>({packet_address / 4, 0x3FFC0}) % 0x40000);
      return send ? *send : in.u32();
    }
    case 2:
      return FIXED_WORDS[in.below(std::size(FIXED_WORDS))];
    case 3:
      return 0x19800000 | in.u16();  // set m8
    case 4:
      return in.boolean() ? 0x438080A0 : 0x438080A6;
    case 5:
      return in.boolean() ? ex::sans(1) : 0x40A00000 | in.below(0x80);  // sans, delay
    case 6:
      return *ex::encode_send(1, TOWARDS_HOST, (packet_address / 4 + 2 * in.below(8)) % 0x40000);
    default:
      return *ex::encode_send(in.below(64), TOWARDS_HOST, DATA_ADDRESS / 4 + in.below(256));
  }
}

void append_packet_words(ByteReader& in, std::uint16_t tile, std::vector<std::uint32_t>& words) {
  const auto header = [&](std::expected<ex::HostPacketHeader, ex::ExchangeError> made) {
    words.push_back(made ? made->word0 : in.u32());
    words.push_back(made ? made->word1 : in.u32());
  };
  const std::uint32_t host_offset = 4 * in.below(0x800);
  const std::uint32_t bytes = 4 * (1 + in.below(256));
  switch (in.below(6)) {
    case 0:
      words.push_back(in.u32());
      break;
    case 1:
      header(ex::tile_to_host_packet(tile & 0xFFF, host_offset, bytes));
      break;
    case 2:
      header(
          ex::host_to_tile_packet(tile & 0x7FF, 0x50000 + 32 * in.below(512), host_offset, bytes));
      break;
    case 3:
      header(ex::zero_byte_read_packet(tile & 0x7FF, 0x50020));
      break;
    default:
      words.push_back(1 + in.below(2));  // an xreq pair
      words.push_back(0);
      break;
  }
}

struct Case {
  ex::TileToHostProgram program;
  dv::ProgramPlacement at;
  // The transfer an unaltered assembled program performs in its role.
  std::optional<std::pair<rt::HostTransfer, rt::HostProgramRole>> performs;
  // Whether the verifier accepts the unaltered program: the assembler checks only where each
  // send starts, so it makes programs for data that runs past a send's reach, which the
  // verifier and every layout refuse.
  bool verified = false;
};

std::optional<Case> read_assembled(ByteReader& in) {
  const auto direction = static_cast<rt::HostDirection>(in.below(3));
  const auto role = static_cast<rt::HostProgramRole>(in.below(3));
  const auto f = fuzz_support::read_transfer_fields(in, direction != rt::HostDirection::ToHost);
  const rt::HostTransfer transfer{direction, f.tile, f.tile_address, f.host_offset, f.bytes};
  auto program = rt::assemble_host_program(transfer, role, rt::HOST_PACKET_ADDRESS,
                                           rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS);
  if (!program) {
    return std::nullopt;
  }
  const bool verified =
      rt::verify_host_program(*program, transfer, role, rt::HOST_PACKET_ADDRESS,
                              rt::HOST_COMMAND_ADDRESS, rt::HOST_ZERO_READ_ADDRESS)
          .has_value();
  Case c{
      std::move(*program), {f.tile, rt::HOST_PACKET_ADDRESS}, std::pair(transfer, role), verified};
  const std::uint32_t changes = in.below(4);
  for (std::uint32_t k = 0; k < changes; ++k) {
    auto& words = in.boolean() || c.program.packet_words.empty() ? c.program.instructions
                                                                 : c.program.packet_words;
    if (words.empty()) {
      continue;
    }
    const std::size_t at = in.below(static_cast<std::uint32_t>(words.size()));
    switch (in.below(3)) {
      case 0:
        words[at] ^= 1u << in.below(32);
        break;
      case 1:
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), words[at]);
        break;
    }
    c.performs.reset();
  }
  return c;
}

Case read_arbitrary(ByteReader& in) {
  Case c;
  // Now and then a tile the device lacks or packet words past tile memory.
  c.at.tile = static_cast<std::uint16_t>(in.boolean() ? in.below(8) : in.below(4100));
  c.at.packet_address =
      in.pick<std::uint32_t>({rt::HOST_PACKET_ADDRESS, 0xFFFF0, 0x100000, 0}) % 0x100010;
  const std::uint32_t packets = in.below(12);
  for (std::uint32_t k = 0; k < packets; ++k) {
    append_packet_words(in, c.at.tile, c.program.packet_words);
  }
  const std::uint32_t instructions = in.below(48);
  for (std::uint32_t k = 0; k < instructions; ++k) {
    c.program.instructions.push_back(read_instruction(in, c.at.packet_address));
  }
  return c;
}

// An unaltered program moved its transfer's bytes: a to-host program put the tile's bytes at the
// host offset, a to-tile program (complete or source) the host's bytes at the tile address.
void check_transfer(const rt::HostTransfer& t, rt::HostProgramRole role,
                    const dv::DeviceMemory& tiles, std::span<const std::byte> host) {
  const bool moves = role != rt::HostProgramRole::Coordinator &&
                     t.direction != rt::HostDirection::CommandRead && t.physical_tile < 0x800;
  if (!moves) {
    return;
  }
  std::vector<std::byte> tile_bytes(t.bytes);
  tiles.read(t.physical_tile, t.tile_address, tile_bytes);
  FUZZ_CHECK(std::equal(tile_bytes.begin(), tile_bytes.end(), host.begin() + t.host_offset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const bool assembled = in.boolean();
  const std::size_t host_bytes = in.below(3) * 4096 + (in.boolean() ? 64 : 0);
  const dv::TileFill fill = in.boolean() ? dv::TileFill::pattern() : dv::TileFill::byte(in.u8());
  std::optional<Case> c = assembled ? read_assembled(in) : read_arbitrary(in);
  if (!c) {
    fuzz_support::OutcomeCounts::count("not assembled");
    return 0;
  }
  std::vector<std::byte> host(host_bytes);
  for (std::size_t i = 0; i < host.size(); ++i) {
    host[i] = static_cast<std::byte>(i * 13 + 5);
  }
  const std::vector<std::byte> before = host;
  dv::DeviceMemory tiles(fill);
  WriteChecker checker;
  const auto trace = dv::execute_program(c->program, c->at, tiles, host, &checker);

  // Host memory changed only inside announced packet data.
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] != before[i]) {
      FUZZ_CHECK(std::any_of(checker.host_ranges.begin(), checker.host_ranges.end(),
                             [&](const auto& r) { return r.first <= i && i < r.second; }));
    }
  }
  const std::string kind = c->performs ? (c->verified ? "unaltered " : "unaltered unverified ")
                           : assembled ? "altered "
                                       : "arbitrary ";
  if (!trace) {
    const dv::DeviceError& error = trace.error();
    fuzz_support::OutcomeCounts::count(kind + "fault " +
                                       std::to_string(static_cast<int>(error.kind)));
    FUZZ_CHECK(error.tile == c->at.tile);
    FUZZ_CHECK(!error.instruction_index ||
               *error.instruction_index < c->program.instructions.size());
    FUZZ_CHECK(!error.detail.empty() && !error.transfer);
    // An unaltered program that the verifier accepts and whose host range fits host memory
    // runs to its end.
    FUZZ_CHECK(!c->performs || !c->verified || c->at.tile >= dv::DEVICE_TILE_COUNT ||
               error.kind == dv::DeviceError::Kind::HostRangeOutside);
    return 0;
  }
  // The device cannot run to its end what the verifier refuses.
  FUZZ_CHECK(!c->performs || c->verified);
  fuzz_support::OutcomeCounts::count(
      kind + "ran" + (trace->bytes_to_host + trace->bytes_to_tile != 0 ? ", moved bytes" : ""));
  FUZZ_CHECK(trace->instructions == c->program.instructions.size());
  FUZZ_CHECK(trace->bytes_to_host == checker.host_bytes);
  FUZZ_CHECK(trace->bytes_to_tile == checker.tile_bytes);
  FUZZ_CHECK(trace->sends <= trace->instructions);
  if (c->performs) {
    check_transfer(c->performs->first, c->performs->second, tiles, host);
  }
  return 0;
}
