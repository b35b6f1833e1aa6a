#pragma once

// The host's end of the exchange while one program runs: it takes the words the program's sends
// deliver, in order, as header pairs and packet data. A tile-to-host header is followed by
// exactly its data words, which go into host memory at its host offset; a host-to-tile header is
// a read request, answered when the program ends; a zero-byte read closes; the pairs 1, 0 and
// 2, 0 are xreq pairs. A send of one word while the port awaits a pair is a loose word.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorelk/device/device_error.hpp"
#include "vorelk/device/program_executor.hpp"
#include "vorelk/device/run_observer.hpp"
#include "vorelk/device/tile_memory.hpp"

namespace vorelk_device::detail {

// Host offsets [begin, end).
struct HostRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  [[nodiscard]] bool holds(std::uint64_t from, std::uint64_t to) const {
    return begin <= from && to <= end;
  }
};

// Of the running output transfer, whether its packet data laid its slice's host range down whole
// from tile memory: one run of data, in order from the range's start to its end, each byte sent
// from the sender's tile address that matches its host offset in the slice. Fast path, assumes:
// the host range and the tile range are the slice's as one piece of the file map (the tracker
// checks it, and that no write of the output phase touched the slice's tile bytes, before it
// counts the slice intact uncompared). Any other data that lands in the range breaks the run.
// The port goes on with the run itself (HostPort::take_data) and tells miss() of the rest.
struct SliceCoverage {
  std::uint16_t tile = 0;
  std::uint64_t begin = 0;  // the slice's host range [begin, end)
  std::uint64_t end = 0;
  std::uint64_t reached = 0;          // the run has laid down [begin, reached)
  std::uint64_t tile_minus_host = 0;  // a host offset's tile address less the offset, mod 2^64
  bool broken = false;

  // Data to host bytes [host, host + bytes) that does not go on with the run.
  void miss(std::uint64_t host, std::uint64_t bytes) {
    if (host < end && begin < host + bytes) {
      broken = true;
    }
  }
  // A run past the end leaves `reached` there for good.
  [[nodiscard]] bool whole() const { return !broken && reached == end; }
};

class HostPort {
 public:
  // `sender` is the tile whose program delivers the words. The observer is told of every write
  // but packet data that lies wholly inside `unobserved`. `coverage`, when given, is told of every
  // piece of packet data. `events`, when given, receives what the port makes of the words
  // delivered, for a run's log.
  HostPort(std::uint16_t sender, std::span<std::byte> host, const DeviceMemory& tiles,
           WriteObserver* observer, HostRange unobserved, ProgramTrace& trace,
           std::vector<PortEvent>* events = nullptr, SliceCoverage* coverage = nullptr)
      : sender_(sender),
        host_(host),
        tiles_(tiles),
        observer_(observer),
        unobserved_(unobserved),
        trace_(trace),
        events_(events),
        coverage_(coverage != nullptr ? coverage : &no_coverage_),
        // Tile addresses and host offsets lie far below 2^62, so two differences of them never
        // differ by 2^63: with the top bit flipped, the step matches no data of another tile.
        coverage_step_(coverage_->tile_minus_host ^
                       (sender == coverage_->tile ? 0 : std::uint64_t{1} << 63)) {}

  // The words that the program placed at `address` of the sender's memory before it runs.
  void placed(std::uint32_t address, std::span<const std::uint32_t> words) {
    placed_address_ = address;
    placed_ = words;
  }

  // Takes the `words` words at `address` of `memory`, which the send at instruction `index` read.
  [[nodiscard]] std::expected<void, DeviceError> deliver(const TileMemory& memory,
                                                         std::uint32_t address, std::uint32_t words,
                                                         std::uint64_t index) {
    if (words <= data_words_due_) {
      take_data(memory, address, words);
      return {};
    }
    if (words == 2 && data_words_due_ == 0 && !first_word_) {
      // Fast path, assumes: no tile byte is written while the program sends (the port answers
      // its reads when it ends), so a pair that lies among the words placed is those words.
      const std::uint32_t from_placed = address - placed_address_;
      if (address >= placed_address_ && from_placed % WORD_BYTES == 0 &&
          from_placed / WORD_BYTES + 2 <= placed_.size()) {
        const std::uint32_t k = from_placed / WORD_BYTES;
        return take_pair(placed_[k], placed_[k + 1], index);
      }
      // Both words of the pair in one read of tile memory.
      std::array<std::byte, 2 * WORD_BYTES> pair;
      memory.read(address, pair);
      return take_pair(little_endian_word(pair.data()),
                       little_endian_word(pair.data() + WORD_BYTES), index);
    }
    return deliver_mixed(memory, address, words, index);
  }

  // The program has ended: refuses a packet still owed data or half a pair, then answers every
  // read request in order by writing its bytes from host memory into the named tile.
  [[nodiscard]] std::expected<void, DeviceError> finish(DeviceMemory& tiles);

  // A read request, answered when the program ends; `index` is the instruction that sent it.
  struct ReadRequest {
    std::uint16_t tile;
    std::uint32_t tile_address;
    std::uint32_t host_offset;
    std::uint32_t bytes;
    std::uint64_t index;
  };
  // The host offset of the next data byte of the packet in progress. A send that is only data of
  // it takes the plain path of deliver(), which tells the log's events nothing: the log sees its
  // data as the step of the cursor (every other send's events are told as they happen).
  [[nodiscard]] std::uint64_t data_cursor() const { return data_cursor_; }
  // Calls `visit` with each read request that finish() answers, in order.
  template <class Visit>
  void for_each_pending_read(Visit&& visit) const {
    for (std::size_t i = 0; i < std::min(read_count_, READS_INLINE); ++i) {
      visit(reads_[i]);
    }
    for (const ReadRequest& read : more_reads_) {
      visit(read);
    }
  }

 private:
  static constexpr std::uint32_t WORD_BYTES = 4;

  static std::uint32_t little_endian_word(const std::byte* bytes) {
    return std::to_integer<std::uint32_t>(bytes[0]) |
           std::to_integer<std::uint32_t>(bytes[1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[3]) << 24;
  }

  // Writes `words` data words of the packet in progress, which is owed at least that many, from
  // `address` of `memory` into host memory.
  void take_data(const TileMemory& memory, std::uint32_t address, std::uint32_t words) {
    const std::size_t bytes = std::size_t{words} * WORD_BYTES;
    memory.read(address, host_.subspan(static_cast<std::size_t>(data_cursor_), bytes));
    // The run goes on from where it reached, with the tile address that matches the host
    // offset, from the slice's own tile (tested once, in coverage_step_).
    if (data_cursor_ == coverage_->reached && address - data_cursor_ == coverage_step_) {
      coverage_->reached += bytes;
    } else {
      coverage_->miss(data_cursor_, bytes);
    }
    data_cursor_ += bytes;
    data_words_due_ -= words;
  }
  // deliver() for a send that is not only data of the packet in progress.
  [[nodiscard]] std::expected<void, DeviceError> deliver_mixed(const TileMemory& memory,
                                                               std::uint32_t address,
                                                               std::uint32_t words,
                                                               std::uint64_t index);
  [[nodiscard]] std::expected<void, DeviceError> take_pair(std::uint32_t word0, std::uint32_t word1,
                                                           std::uint64_t index);
  [[nodiscard]] DeviceError fault(DeviceError::Kind kind, std::uint64_t index,
                                  std::string detail) const;
  // The fault of the pair word0, word1 as `header`: refused by the decoder, or with a host range
  // that passes the end of host memory.
  [[gnu::cold, gnu::noinline]] DeviceError header_fault(
      std::uint32_t word0, std::uint32_t word1,
      const std::expected<vorelk_exchange::DecodedHostPacketHeader, vorelk_exchange::ExchangeError>&
          header,
      std::uint64_t index) const;
  void add_read(const ReadRequest& read) {
    if (read_count_ < READS_INLINE) {
      reads_[read_count_] = read;
    } else {
      more_reads_.push_back(read);
    }
    ++read_count_;
  }
  // Add an event to the log's events, which are given: packet data written to host bytes
  // [begin, end), or an event of `kind` that carries words (and a decoded header). Out of line, so
  // that the paths of a run without a log stay as they are.
  [[gnu::cold, gnu::noinline]] void note_data(std::uint64_t begin, std::uint64_t end) const;
  [[gnu::cold, gnu::noinline]] void note_words(
      PortEvent::Kind kind, std::uint32_t word0, std::uint32_t word1 = 0,
      const std::optional<vorelk_exchange::DecodedHostPacketHeader>& header = {}) const;
  // Tells the observer, if any, of a write.
  void tell(WriteCause cause, std::uint16_t tile, std::uint64_t address, std::uint32_t bytes,
            std::uint32_t host_offset) const;

  std::uint16_t sender_;
  std::span<std::byte> host_;
  const DeviceMemory& tiles_;
  WriteObserver* observer_;
  HostRange unobserved_;
  ProgramTrace& trace_;
  std::vector<PortEvent>* events_;
  SliceCoverage no_coverage_{.tile = 0,
                             .begin = 0,
                             .end = 0,
                             .reached = UINT64_MAX,
                             .tile_minus_host = 0,
                             .broken = false};  // told of data that no tracker asks about
  SliceCoverage* coverage_;
  std::uint64_t coverage_step_;  // what the run's data has for `address - host`
  std::uint32_t placed_address_ = 0;
  std::span<const std::uint32_t> placed_;  // the program's packet words, as placed

  std::optional<std::uint32_t> first_word_;  // of a pair whose second word is still to come
  std::uint64_t first_word_index_ = 0;
  std::uint32_t data_words_due_ = 0;  // of the current tile-to-host packet
  std::uint64_t data_cursor_ = 0;     // host offset of its next data byte
  std::uint64_t data_header_index_ = 0;
  // The read requests in order: the first READS_INLINE held in the port itself (a to-tile
  // program sends one a packet, and most send one packet), the rest in `more_reads_`.
  static constexpr std::size_t READS_INLINE = 4;
  std::array<ReadRequest, READS_INLINE> reads_{};
  std::size_t read_count_ = 0;
  std::vector<ReadRequest> more_reads_;
};

}  // namespace vorelk_device::detail
