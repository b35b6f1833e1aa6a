#pragma once

// Public interface of the exchange encoding: tile instruction words, host packet headers,
// host transfer planning and the tile programs of host transfers.

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "vorelk/exchange/decode.hpp"              // IWYU pragma: export
#include "vorelk/exchange/encode.hpp"              // IWYU pragma: export
#include "vorelk/exchange/error.hpp"               // IWYU pragma: export
#include "vorelk/exchange/format.hpp"              // IWYU pragma: export
#include "vorelk/exchange/host_packet_header.hpp"  // IWYU pragma: export
#include "vorelk/exchange/host_pages.hpp"          // IWYU pragma: export
#include "vorelk/exchange/host_read_window.hpp"    // IWYU pragma: export
#include "vorelk/exchange/plan_refusal.hpp"        // IWYU pragma: export
#include "vorelk/exchange/transfer_shape.hpp"      // IWYU pragma: export

namespace vorelk_exchange {

// ---- Instruction words -------------------------------------------------------------------

// The send word of the operands, or the Schedule error carrying SEND_OPERAND_TEXT when one of
// them does not fit its field.
[[nodiscard]] std::expected<std::uint32_t, ExchangeError> encode_send(std::uint32_t count_minus_one,
                                                                      std::uint32_t direction,
                                                                      std::uint32_t base_word);

// The sans word of `selector`.
[[nodiscard]] std::uint32_t sans(std::uint8_t selector);

// ---- Host packet headers -----------------------------------------------------------------

[[nodiscard]] std::expected<HostPacketHeader, ExchangeError> host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<HostPacketHeader, ExchangeError> tile_to_host_packet(
    std::uint16_t physical_tile, std::uint32_t host_offset, std::uint32_t bytes);
[[nodiscard]] std::expected<HostPacketHeader, ExchangeError> zero_byte_read_packet(
    std::uint16_t physical_tile, std::uint32_t dummy_tile_address);

// ---- Host transfer planning --------------------------------------------------------------

struct HostTransferChunk {
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  HostPacketHeader header;

  friend bool operator==(const HostTransferChunk&, const HostTransferChunk&) = default;
};

// A reference to the caller's function that takes the chunks of a plan one at a time, in
// transfer order; the function must outlive the call it is given to.
class ChunkSink {
 public:
  template <class Function>
  requires(!std::same_as<std::remove_cvref_t<Function>, ChunkSink> &&
           std::invocable<Function&, const HostTransferChunk&>)
      ChunkSink(Function& function)  // NOLINT: converts from any such function, like a reference
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(function)))),
        call_([](void* object, const HostTransferChunk& chunk) {
          (*static_cast<Function*>(object))(chunk);
        }) {}

  void operator()(const HostTransferChunk& chunk) const { call_(object_, chunk); }

 private:
  void* object_;
  void (*call_)(void*, const HostTransferChunk&);
};

// Plans like plan_host_to_tile, but hands each chunk to `sink` instead of collecting them. A
// transfer that cannot be planned is refused before any chunk is handed over.
[[nodiscard]] std::expected<void, ExchangeError> plan_host_to_tile_each(std::uint16_t physical_tile,
                                                                        std::uint32_t tile_address,
                                                                        std::uint32_t host_offset,
                                                                        std::uint32_t bytes,
                                                                        ChunkSink sink);

[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);

// ---- Tile programs of host transfers -----------------------------------------------------

// Instruction words in execution order, and the words the program's sends read from tile
// memory: packet_words[k] lies at tile byte address packet_address + 4 * k.
struct TileToHostProgram {
  std::vector<std::uint32_t> instructions;
  std::vector<std::uint32_t> packet_words;

  friend bool operator==(const TileToHostProgram&, const TileToHostProgram&) = default;
};

[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_host_to_tile_coordinator_program(std::uint32_t packet_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_host_to_tile_receiver_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                       std::uint32_t host_offset, std::uint32_t bytes,
                                       std::uint32_t packet_address);
// The to-tile programs above, assembled into `program`, whose vectors keep their storage: a
// caller that assembles many programs reuses one and allocates nothing. On an error `program` is
// left as it was.
[[nodiscard]] std::expected<void, ExchangeError> assemble_host_to_tile_program_into(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, TileToHostProgram& program);
[[nodiscard]] std::expected<void, ExchangeError> assemble_host_to_tile_receiver_program_into(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, TileToHostProgram& program);

[[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError>
tile_to_host_source_instructions(std::uint16_t physical_tile,
                                 std::span<const HostTransferChunk> chunks,
                                 std::uint32_t packet_address);
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError>
tile_to_host_coordinator_instructions(std::uint32_t xreq_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_tile_to_host_coordinator_program(std::uint32_t packet_address, std::uint64_t header_count);

[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset);

// ---- Program sizes -----------------------------------------------------------------------

// The number of instruction words and packet words of a program.
struct ProgramSize {
  std::uint64_t instruction_words;
  std::uint64_t packet_words;

  friend bool operator==(const ProgramSize&, const ProgramSize&) = default;
};

// The size of the program that the assembler of the same name and arguments produces, or the
// error it returns, found in constant time without assembling anything.
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address);
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset);

// The transfer and the placement a split program's half is measured for, by name.
struct MeasuredTransfer {
  std::uint16_t physical_tile = 0;
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;

  friend bool operator==(const MeasuredTransfer&, const MeasuredTransfer&) = default;
};
struct MeasuredPlacement {
  std::uint32_t packet_address = 0;
  std::uint32_t dummy_tile_address = 0;  // the zero-byte read's, for a to-host source

  friend bool operator==(const MeasuredPlacement&, const MeasuredPlacement&) = default;
};

// The same for the two halves of a split program: what the assembler of the same name gives for
// those arguments.
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_host_to_tile_coordinator_program(
    std::uint32_t packet_address);
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_host_to_tile_receiver_program(
    const MeasuredTransfer& transfer, const MeasuredPlacement& at);
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_tile_to_host_source_program(
    const MeasuredTransfer& transfer, const MeasuredPlacement& at);
[[nodiscard]] std::expected<ProgramSize, ExchangeError> measure_tile_to_host_coordinator_program(
    std::uint32_t packet_address, std::uint64_t header_count);

}  // namespace vorelk_exchange
