#include "vorelk/runtime/host_program_verifier.hpp"

#include <array>
#include <string>

#include "checked.hpp"
#include "messages.hpp"
#include "programs/program_choice.hpp"
#include "verifier/host_packet_cut.hpp"
#include "verifier/program_replay.hpp"

namespace vorelk_runtime {
namespace {

namespace ex = vorelk_exchange;
using detail::Hex;
using detail::ProgramReplay;
using detail::refuse;
using detail::SentPair;
using Check = std::expected<void, RuntimeError>;

// Special registers: the exchange mux, and the length setting of the sends that follow.
constexpr std::uint8_t MUX_REGISTER = 160;
constexpr std::uint8_t LENGTH_REGISTER = 166;
// Mux values: the coordinating tile's, a tile's own (the tile with bit 1 cleared, from the
// base), and the one every program loads after its sends.
constexpr std::uint32_t COORDINATOR_MUX = 0x600;
constexpr std::uint32_t TILE_MUX_BASE = 0x600;
constexpr std::uint32_t TILE_MUX_MASK = 0xFFFD;
constexpr std::uint32_t CLOSING_MUX = 1600;
// The length setting of the header sends of a tile-to-host transfer.
constexpr std::uint32_t HEADER_SEND_LENGTH = 1;

constexpr std::uint8_t OPENING_SANS_SELECTOR = 1;
constexpr std::uint32_t CLOSE_DELAY_CYCLES = 1;
constexpr std::uint32_t COMMAND_DELAY_CYCLES = 72;

constexpr std::uint32_t BYTES_PER_WORD = 4;
constexpr std::uint32_t PACKET_ADDRESS_ALIGNMENT = 8;
constexpr std::uint32_t LONG_PACKET_MIN_BYTES = 64;

// Packet words of a host read (to-tile and command read): the control pair 1, 0 in slot 0, two
// words never sent, and the request header in slot 2. A to-tile source sends its request header
// from slot 0 and has nothing else.
constexpr std::array<std::uint32_t, 2> CONTROL_WORDS = {1, 0};
constexpr std::uint64_t CONTROL_SLOT = 0;
constexpr std::uint64_t REQUEST_SLOT = 2;
constexpr std::uint64_t RECEIVER_REQUEST_SLOT = 0;
constexpr std::size_t HOST_READ_PACKET_WORDS = 6;
constexpr std::size_t PAIR_PACKET_WORDS = 2;
// Packet words of a tile-to-host transfer of n packets: n header pairs, the close header pair
// in slot n, and the xreq pair 2, 0 in slot n + 1 where a coordinator sends it.
constexpr std::array<std::uint32_t, 2> XREQ_WORDS = {2, 0};

// A command read brings the 4-byte command word to tile 0.
constexpr std::uint16_t COMMAND_READ_TILE = 0;
constexpr std::uint32_t COMMAND_WORD_BYTES = 4;

constexpr std::uint16_t MAX_TO_HOST_TILE = 0xFFF;
constexpr std::uint64_t SHORT_HOST_OFFSET_END = 0x20000000;
constexpr std::uint64_t HOST_END_LIMIT = 0xFFFFFFFF;

// ---- Expected values -----------------------------------------------------------------------

std::uint32_t tile_mux(std::uint16_t tile) {
  return TILE_MUX_BASE + (std::uint32_t{tile} & TILE_MUX_MASK);
}

std::string tile_mux_purpose(std::uint16_t tile) {
  return "the mux of tile " + std::to_string(tile);
}

ex::HostPacketSize size_class(std::uint32_t bytes) {
  return bytes >= LONG_PACKET_MIN_BYTES ? ex::HostPacketSize::Long : ex::HostPacketSize::Short;
}

ex::DecodedHostPacketHeader host_to_tile_header(std::uint16_t tile, std::uint32_t tile_address,
                                                std::uint32_t host_offset, std::uint32_t bytes) {
  return {
      ex::HostPacketKind::HostToTile, size_class(bytes), tile, tile_address, host_offset, bytes};
}

ex::DecodedHostPacketHeader tile_to_host_header(std::uint16_t tile, std::uint32_t host_offset,
                                                std::uint32_t bytes) {
  return {ex::HostPacketKind::TileToHost, size_class(bytes), tile, 0, host_offset, bytes};
}

ex::DecodedHostPacketHeader zero_byte_read_header(std::uint16_t tile, std::uint32_t tile_address) {
  return {ex::HostPacketKind::ZeroByteRead, ex::HostPacketSize::Short, tile, tile_address, 0, 0};
}

// ---- Packet words --------------------------------------------------------------------------

// The pair decodes to `expected`; `name` parts name the header in the message.
template <class... Name>
Check check_header(const SentPair& pair, const ex::DecodedHostPacketHeader& expected,
                   const Name&... name) {
  const auto decoded = ex::decode_host_packet_header({pair.words[0], pair.words[1]});
  if (!decoded) {
    return refuse("packet word ", pair.first_word, ": ", name..., " ", Hex{pair.words[0]}, " ",
                  Hex{pair.words[1]}, " does not decode");
  }
  if (*decoded != expected) {
    return refuse("packet word ", pair.first_word, ": ", name..., " is ",
                  ex::format_header(*decoded), ", expected ", ex::format_header(expected));
  }
  return {};
}

// The pair holds the control words `expected`, named `name` ("control", "xreq").
Check check_words(const SentPair& pair, const std::array<std::uint32_t, 2>& expected,
                  std::string_view name) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (pair.words[i] != expected[i]) {
      return refuse("packet word ", pair.first_word + i, ": ", name, " word ", Hex{pair.words[i]},
                    ", expected ", Hex{expected[i]});
    }
  }
  return {};
}

// ---- Pieces the programs share ---------------------------------------------------------------

Check expect_fixed(ProgramReplay& replay, ex::FixedWord word) {
  return replay.expect(ex::FixedInstruction{word});
}

// A program that starts from a mux value of its own: load it, then the fixed coordinator word.
Check open_with_mux(ProgramReplay& replay, std::uint32_t mux, std::string_view purpose) {
  VORELK_CHECK(replay.load(MUX_REGISTER, mux, purpose));
  return expect_fixed(replay, ex::FixedWord::AfterCoordinatorMux);
}

// A tile's own program: the opening sans and its fixed word, then the tile's mux.
Check open_tile(ProgramReplay& replay, std::uint16_t tile) {
  VORELK_CHECK(replay.expect(ex::SansInstruction{OPENING_SANS_SELECTOR}, "the opening sans"));
  VORELK_CHECK(expect_fixed(replay, ex::FixedWord::AfterOpeningSans));
  return replay.load(MUX_REGISTER, tile_mux(tile), tile_mux_purpose(tile));
}

// After the sends: the fixed word and the closing mux.
Check close_sends(ProgramReplay& replay) {
  VORELK_CHECK(expect_fixed(replay, ex::FixedWord::AfterHeaderSends));
  return replay.load(MUX_REGISTER, CLOSING_MUX, "the closing mux");
}

Check end_program(ProgramReplay& replay) {
  return expect_fixed(replay, ex::FixedWord::ProgramEnd);
}

Check send_control_words(ProgramReplay& replay) {
  VORELK_TRY(const SentPair pair, replay.send_pair(CONTROL_SLOT, "control word send"));
  return check_words(pair, CONTROL_WORDS, "control");
}

// The packet length that the host reads for `request`, in words.
Check load_packet_length(ProgramReplay& replay, const ex::DecodedHostPacketHeader& request) {
  return replay.load(LENGTH_REGISTER, request.bytes / BYTES_PER_WORD, "the packet length in words");
}

Check send_request(ProgramReplay& replay, std::uint64_t slot,
                   const ex::DecodedHostPacketHeader& request) {
  VORELK_TRY(const SentPair pair, replay.send_pair(slot, "request header send"));
  return check_header(pair, request, "the request header");
}

// A host read from the mux `mux`: the packet length, the control words, the request header.
Check host_read(ProgramReplay& replay, std::uint32_t mux, std::string_view mux_purpose,
                const ex::DecodedHostPacketHeader& request) {
  VORELK_CHECK(open_with_mux(replay, mux, mux_purpose));
  VORELK_CHECK(load_packet_length(replay, request));
  VORELK_CHECK(send_control_words(replay));
  VORELK_CHECK(send_request(replay, REQUEST_SLOT, request));
  return close_sends(replay);
}

// ---- Command read ------------------------------------------------------------------------------

// The coordinator's host read of the command word into tile 0 at `command_address`, then the
// send of the word that arrived there.
Check verify_command_read(ProgramReplay& replay, const HostTransfer& transfer,
                          std::uint32_t command_address) {
  VORELK_CHECK(replay.expect_packet_word_count(HOST_READ_PACKET_WORDS));
  VORELK_CHECK(host_read(replay, COORDINATOR_MUX, "the coordinator mux",
                         host_to_tile_header(COMMAND_READ_TILE, command_address,
                                             transfer.host_offset, COMMAND_WORD_BYTES)));
  VORELK_CHECK(expect_fixed(replay, ex::FixedWord::BeforeCommandDelay));
  VORELK_CHECK(replay.expect(ex::DelayInstruction{COMMAND_DELAY_CYCLES}));
  VORELK_CHECK(
      replay.send_from(command_address, COMMAND_WORD_BYTES / BYTES_PER_WORD, "command word send"));
  return end_program(replay);
}

// ---- To tile -----------------------------------------------------------------------------------

// A to-tile program moves one packet: the transfer must be exactly what the cut puts first.
Check check_single_packet(const HostTransfer& transfer) {
  detail::HostPacketCut cut(transfer.host_offset, transfer.bytes,
                            detail::CUT_HOST_TO_TILE_MAX_BYTES);
  const auto first = cut.next();
  if (!first) {
    return refuse("transfer: no bytes to move");
  }
  if (first->bytes != transfer.bytes) {
    return refuse("transfer: its ", transfer.bytes, " bytes take more than one packet (",
                  first->bytes, " in the first), a to-tile program moves one");
  }
  return {};
}

ex::DecodedHostPacketHeader to_tile_request(const HostTransfer& transfer) {
  return host_to_tile_header(transfer.physical_tile, transfer.tile_address, transfer.host_offset,
                             transfer.bytes);
}

// From the tile's own mux: the control words and the request header.
Check verify_to_tile_complete(ProgramReplay& replay, const HostTransfer& transfer) {
  VORELK_CHECK(check_single_packet(transfer));
  VORELK_CHECK(replay.expect_packet_word_count(HOST_READ_PACKET_WORDS));
  VORELK_CHECK(host_read(replay, tile_mux(transfer.physical_tile),
                         tile_mux_purpose(transfer.physical_tile), to_tile_request(transfer)));
  return end_program(replay);
}

// From the coordinator mux: the control words alone; the transfer plays no part.
Check verify_to_tile_coordinator(ProgramReplay& replay) {
  VORELK_CHECK(replay.expect_packet_word_count(PAIR_PACKET_WORDS));
  VORELK_CHECK(open_with_mux(replay, COORDINATOR_MUX, "the coordinator mux"));
  VORELK_CHECK(send_control_words(replay));
  return end_program(replay);
}

// The receiving tile's own program: the request header alone, from slot 0.
Check verify_to_tile_source(ProgramReplay& replay, const HostTransfer& transfer) {
  VORELK_CHECK(check_single_packet(transfer));
  VORELK_CHECK(replay.expect_packet_word_count(PAIR_PACKET_WORDS));
  const ex::DecodedHostPacketHeader request = to_tile_request(transfer);
  VORELK_CHECK(open_tile(replay, transfer.physical_tile));
  VORELK_CHECK(load_packet_length(replay, request));
  VORELK_CHECK(send_request(replay, RECEIVER_REQUEST_SLOT, request));
  VORELK_CHECK(close_sends(replay));
  return end_program(replay);
}

Check verify_to_tile(ProgramReplay& replay, const HostTransfer& transfer, HostProgramRole role) {
  switch (role) {
    case HostProgramRole::Complete:
      return verify_to_tile_complete(replay, transfer);
    case HostProgramRole::Coordinator:
      return verify_to_tile_coordinator(replay);
    case HostProgramRole::Source:
      return verify_to_tile_source(replay, transfer);
  }
  return refuse(detail::ROLE_DIRECTION_MISMATCH);
}

// ---- To host -----------------------------------------------------------------------------------

// What any program of a to-host transfer needs of the transfer: whole words, a tile that a
// header can name, and a host range within 32 bits.
Check check_to_host_transfer(const HostTransfer& transfer) {
  if (transfer.bytes == 0) {
    return refuse("transfer: no bytes to move");
  }
  if (transfer.bytes % BYTES_PER_WORD != 0) {
    return refuse("transfer: byte count ", transfer.bytes, " is not a multiple of 4");
  }
  if (transfer.host_offset % BYTES_PER_WORD != 0) {
    return refuse("transfer: host offset ", Hex{transfer.host_offset}, " is not a multiple of 4");
  }
  if (transfer.tile_address % BYTES_PER_WORD != 0) {
    return refuse("transfer: tile address ", Hex{transfer.tile_address}, " is not a multiple of 4");
  }
  if (transfer.physical_tile > MAX_TO_HOST_TILE) {
    return refuse("transfer: tile ", transfer.physical_tile, " is beyond tile ", MAX_TO_HOST_TILE);
  }
  if (std::uint64_t{transfer.host_offset} + transfer.bytes > HOST_END_LIMIT) {
    return refuse("transfer: host range ends at ",
                  Hex{std::uint64_t{transfer.host_offset} + transfer.bytes}, ", beyond ",
                  Hex{HOST_END_LIMIT});
  }
  if (std::uint64_t{transfer.tile_address} + transfer.bytes > HOST_END_LIMIT) {
    return refuse("transfer: tile range ends at ",
                  Hex{std::uint64_t{transfer.tile_address} + transfer.bytes}, ", beyond ",
                  Hex{HOST_END_LIMIT});
  }
  // A Short packet names its host offset in 4-byte units in 27 bits.
  detail::HostPacketCut cut(transfer.host_offset, transfer.bytes,
                            detail::CUT_TILE_TO_HOST_MAX_BYTES);
  for (std::uint64_t p = 0; const auto packet = cut.next(); ++p) {
    if (packet->bytes < LONG_PACKET_MIN_BYTES && packet->host_offset >= SHORT_HOST_OFFSET_END) {
      return refuse("transfer: packet ", p, " is a Short packet at host offset ",
                    Hex{packet->host_offset}, ", beyond ", Hex{SHORT_HOST_OFFSET_END - 4});
    }
  }
  return {};
}

// The coordinating part: from the coordinator mux, the xreq words in slot `packets` + 1.
Check verify_to_host_coordinator_part(ProgramReplay& replay, std::uint64_t packets) {
  VORELK_CHECK(open_with_mux(replay, COORDINATOR_MUX, "the coordinator mux"));
  VORELK_TRY(const SentPair pair, replay.send_pair(packets + 1, "xreq send"));
  VORELK_CHECK(check_words(pair, XREQ_WORDS, "xreq"));
  return end_program(replay);
}

// The tile's own part: per packet of the cut its header from slot p and then its data, read
// contiguously from the transfer's tile address on; after a delay the close header, a zero-byte
// read of the tile naming `zero_read_address`, from slot `packets`.
Check verify_to_host_source_part(ProgramReplay& replay, const HostTransfer& transfer,
                                 std::uint64_t packets, std::uint32_t zero_read_address) {
  const std::uint16_t tile = transfer.physical_tile;
  VORELK_CHECK(open_tile(replay, tile));
  VORELK_CHECK(replay.load(LENGTH_REGISTER, HEADER_SEND_LENGTH, "the length of the header sends"));
  detail::HostPacketCut cut(transfer.host_offset, transfer.bytes,
                            detail::CUT_TILE_TO_HOST_MAX_BYTES);
  std::uint64_t cursor = transfer.tile_address;
  for (std::uint64_t p = 0; const auto packet = cut.next(); ++p) {
    VORELK_TRY(const SentPair pair,
               replay.send_pair(p, "header send of packet " + std::to_string(p)));
    // The host range ends within 32 bits, so every packet starts within them.
    const auto host_offset = static_cast<std::uint32_t>(packet->host_offset);
    VORELK_CHECK(check_header(pair, tile_to_host_header(tile, host_offset, packet->bytes),
                              "the header of packet ", p));
    VORELK_CHECK(replay.send_data(cursor, packet->bytes / BYTES_PER_WORD));
  }
  VORELK_CHECK(replay.expect(ex::DelayInstruction{CLOSE_DELAY_CYCLES}));
  VORELK_TRY(const SentPair close, replay.send_pair(packets, "close header send"));
  VORELK_CHECK(
      check_header(close, zero_byte_read_header(tile, zero_read_address), "the close header"));
  VORELK_CHECK(close_sends(replay));
  return end_program(replay);
}

Check verify_to_host(ProgramReplay& replay, const HostTransfer& transfer, HostProgramRole role,
                     std::uint32_t zero_read_address) {
  VORELK_CHECK(check_to_host_transfer(transfer));
  const std::uint64_t packets = detail::count_cut_packets(transfer.host_offset, transfer.bytes,
                                                          detail::CUT_TILE_TO_HOST_MAX_BYTES);
  // Slots 0 to packets - 1 hold the headers, slot packets the close header, then the xreq pair.
  const std::size_t with_close = PAIR_PACKET_WORDS * (packets + 1);
  const std::size_t with_xreq = with_close + XREQ_WORDS.size();
  switch (role) {
    case HostProgramRole::Complete:
      VORELK_CHECK(replay.expect_packet_word_count(with_xreq));
      VORELK_CHECK(verify_to_host_coordinator_part(replay, packets));
      return verify_to_host_source_part(replay, transfer, packets, zero_read_address);
    case HostProgramRole::Coordinator:
      VORELK_CHECK(replay.expect_packet_word_count(with_xreq));
      return verify_to_host_coordinator_part(replay, packets);
    case HostProgramRole::Source:
      VORELK_CHECK(replay.expect_packet_word_count(with_close));
      return verify_to_host_source_part(replay, transfer, packets, zero_read_address);
  }
  return refuse(detail::ROLE_DIRECTION_MISMATCH);
}

}  // namespace

std::expected<void, RuntimeError> verify_host_program(
    const ex::TileToHostProgram& program, const HostTransfer& transfer, HostProgramRole role,
    std::uint32_t packet_address, std::uint32_t command_address, std::uint32_t zero_read_address) {
  // The choice of program is the assembler's; the verifier restates every other rule itself.
  if (!detail::program_choice(transfer.direction, role)) {
    return refuse(detail::ROLE_DIRECTION_MISMATCH);
  }
  if (packet_address % PACKET_ADDRESS_ALIGNMENT != 0) {
    return refuse("packet address ", Hex{packet_address}, " is not a multiple of ",
                  PACKET_ADDRESS_ALIGNMENT);
  }
  ProgramReplay replay(program, packet_address);
  switch (transfer.direction) {
    case HostDirection::CommandRead:
      VORELK_CHECK(verify_command_read(replay, transfer, command_address));
      break;
    case HostDirection::ToTile:
      VORELK_CHECK(verify_to_tile(replay, transfer, role));
      break;
    case HostDirection::ToHost:
      VORELK_CHECK(verify_to_host(replay, transfer, role, zero_read_address));
      break;
  }
  return replay.finish();
}

}  // namespace vorelk_runtime
