#pragma once

// Runs one assembled tile program on the virtual device: its packet words are placed in the
// tile's memory, its instruction words run in order, every send delivers words from tile memory
// towards the host, and the host port turns the delivered words into packets: data written into
// host memory, and read requests answered into tile memory when the program ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "vorelk/device/device_error.hpp"
#include "vorelk/device/tile_memory.hpp"
#include "vorelk/exchange.hpp"

namespace vorelk_device {

// What a write into memory is.
enum class WriteCause : std::uint8_t {
  PacketWords,  // a program's packet words placed in its tile's memory before it runs
  ReadAnswer,   // the host's answer to a read request, into the named tile's memory
  PacketData,   // the data of a tile-to-host packet, into host memory
};

// One write the device is about to make: `bytes` bytes at `address` of `tile`'s memory (packet
// words, read answers), or at host offset `address` (packet data). `host_offset` is where a read
// answer comes from; `tile` of packet data is the tile whose program sent it.
struct MemoryWrite {
  WriteCause cause = WriteCause::PacketWords;
  std::uint16_t tile = 0;
  std::uint64_t address = 0;
  std::uint32_t bytes = 0;
  std::uint32_t host_offset = 0;

  friend bool operator==(const MemoryWrite&, const MemoryWrite&) = default;
};

// Told of every write before it is made, with the memories as they still are.
class WriteObserver {
 public:
  virtual void before_write(const MemoryWrite& write, const DeviceMemory& tiles,
                            std::span<const std::byte> host) = 0;

 protected:
  ~WriteObserver() = default;
};

// Where a program runs: the tile that runs it and the tile address of its packet words.
struct ProgramPlacement {
  std::uint16_t tile = 0;
  std::uint32_t packet_address = 0;

  friend bool operator==(const ProgramPlacement&, const ProgramPlacement&) = default;
};

// What one program did.
struct ProgramTrace {
  std::uint64_t instructions = 0;     // instruction words run
  std::uint64_t sends = 0;            // send instructions
  std::uint64_t words_sent = 0;       // words all sends delivered
  std::uint64_t packets_to_host = 0;  // tile-to-host packets
  std::uint64_t bytes_to_host = 0;    // their data bytes
  std::uint64_t read_requests = 0;    // host-to-tile packets (answered at the end)
  std::uint64_t bytes_to_tile = 0;    // bytes of their answers
  std::uint64_t zero_byte_reads = 0;  // zero-byte reads, which close a tile-to-host sequence
  std::uint64_t xreq_pairs = 0;       // the control pairs 1, 0 and 2, 0
  std::uint64_t loose_words = 0;      // single-word sends outside any packet
  std::uint32_t last_loose_word = 0;  // the word the last of them delivered
  std::uint64_t sans = 0;
  std::uint64_t delays = 0;
  std::uint64_t fixed_words = 0;
  std::array<std::uint32_t, 16> general_registers{};  // m0 to m15 as the program left them
  std::uint32_t mux = 0;                              // special register 160 as the program left it
  std::uint32_t read_words = 0;                       // special register 166 as the program left it

  friend bool operator==(const ProgramTrace&, const ProgramTrace&) = default;
};

// Runs `program` placed at `at`, against `tiles` and `host`. `observer`, when given, is told of
// every write before it happens. Stops at the first fault with a DeviceError naming the tile and,
// for a fault of an instruction, its index; the writes made before the fault stay made.
[[nodiscard]] std::expected<ProgramTrace, DeviceError> execute_program(
    const vorelk_exchange::TileToHostProgram& program, ProgramPlacement at, DeviceMemory& tiles,
    std::span<std::byte> host, WriteObserver* observer = nullptr);

}  // namespace vorelk_device
