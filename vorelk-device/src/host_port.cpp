/*
 * Sorts the words of a program's sends into control pairs, packet headers and packet data, and
 * answers the program's reads once it has ended. deliver() handles a send of pure data or of one
 * whole pair itself and passes the rest to deliver_mixed(); both hand pairs to take_pair(), which
 * sets how many data words must follow. A send may stop anywhere, so data_words_due_ and
 * first_word_ carry the position over to the next one, and at most one of them is set at a time.
 * Packet data reaches host memory at once, while read requests wait for finish(), which comes
 * after the last send.
 */
#include "host_port.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "text.hpp"

namespace vorelk_device::detail {

namespace ex = vorelk_exchange;

namespace {

constexpr std::uint32_t BYTES_PER_WORD = 4;

// The control pairs that coordinate a transfer rather than lead a packet.
bool is_xreq_pair(std::uint32_t word0, std::uint32_t word1) {
  return word1 == 0 && (word0 == 1 || word0 == 2);
}

}  // namespace

DeviceError HostPort::fault(DeviceError::Kind kind, std::uint64_t index, std::string detail) const {
  return DeviceError{.kind = kind,
                     .transfer = std::nullopt,
                     .tile = sender_,
                     .instruction_index = index,
                     .detail = std::move(detail)};
}

void HostPort::note_data(std::uint64_t begin, std::uint64_t end) const {
  PortEvent event;
  event.host_begin = begin;
  event.host_end = end;
  events_->push_back(std::move(event));
}

void HostPort::note_words(PortEvent::Kind kind, std::uint32_t word0, std::uint32_t word1,
                          const std::optional<ex::DecodedHostPacketHeader>& header) const {
  PortEvent event;
  event.kind = kind;
  event.word0 = word0;
  event.word1 = word1;
  event.header = header;
  events_->push_back(std::move(event));
}

// Call this before the bytes change: the observer is handed tile and host memory as they stand
// ahead of the write.
void HostPort::tell(WriteCause cause, std::uint16_t tile, std::uint64_t address,
                    std::uint32_t bytes, std::uint32_t host_offset) const {
  if (observer_ != nullptr) {
    observer_->before_write(MemoryWrite{.cause = cause,
                                        .tile = tile,
                                        .address = address,
                                        .bytes = bytes,
                                        .host_offset = host_offset},
                            tiles_, host_);
  }
}

// Each turn of the loop uses up data still due, a whole pair, or a single word. With nothing
// pending, a send of 5 words that opens with a header for 8 bytes goes as 2 header words, 2 data
// words, then 1 word kept in first_word_ for the next send. A fault drops the rest of the send but
// undoes nothing already taken.
std::expected<void, DeviceError> HostPort::deliver_mixed(const TileMemory& memory,
                                                         std::uint32_t address, std::uint32_t words,
                                                         std::uint64_t index) {
  // Tested once per send, outside the loop, so a single word left at the end of a longer send
  // starts a pair instead of counting as loose.
  if (words == 1 && data_words_due_ == 0 && !first_word_) {
    ++trace_.loose_words;
    trace_.last_loose_word = memory.read_word(address);
    if (events_ != nullptr) {
      note_words(PortEvent::Kind::LooseWord, trace_.last_loose_word);
    }
    return {};
  }
  while (words != 0) {
    if (data_words_due_ != 0) {
      const std::uint32_t taken = std::min(words, data_words_due_);
      take_data(memory, address, taken);
      if (events_ != nullptr) {
        // take_data() has already moved the cursor, so the start is found by stepping back: 2
        // words taken from 0x100 leave the cursor at 0x108, and the event covers 0x100 to 0x108.
        note_data(data_cursor_ - std::uint64_t{taken} * BYTES_PER_WORD, data_cursor_);
      }
      address += taken * BYTES_PER_WORD;
      words -= taken;
      continue;
    }
    if (!first_word_ && words >= 2) {
      // A whole pair in this send.
      const std::uint32_t word0 = memory.read_word(address);
      const std::uint32_t word1 = memory.read_word(address + BYTES_PER_WORD);
      address += 2 * BYTES_PER_WORD;
      words -= 2;
      if (auto taken = take_pair(word0, word1, index); !taken) {
        return taken;
      }
      continue;
    }
    const std::uint32_t word = memory.read_word(address);
    address += BYTES_PER_WORD;
    --words;
    if (!first_word_) {
      first_word_ = word;
      first_word_index_ = index;
      if (events_ != nullptr) {
        note_words(PortEvent::Kind::PairStarted, word);
      }
      continue;
    }
    // Empties first_word_ before the pair is acted on, since take_pair() may make data due and the
    // next word must then not be read as a second half.
    const std::uint32_t word0 = *std::exchange(first_word_, std::nullopt);
    if (auto taken = take_pair(word0, word, index); !taken) {
      return taken;
    }
  }
  return {};
}

DeviceError HostPort::header_fault(
    std::uint32_t word0, std::uint32_t word1,
    const std::expected<ex::DecodedHostPacketHeader, ex::ExchangeError>& header,
    std::uint64_t index) const {
  if (!header) {
    return fault(DeviceError::Kind::HeaderRefused, index,
                 "header pair " + hex(word0) + ", " + hex(word1) +
                     " is refused: " + header.error().message());
  }
  // Summed in 64 bits: offset 0xfffffffc plus 8 bytes would wrap to 4 in 32 bits and look in
  // range.
  const std::uint64_t host_end = std::uint64_t{header->host_offset} + header->bytes;
  return fault(DeviceError::Kind::HostRangeOutside, index,
               ex::format_header(*header) + ": host range " + hex(header->host_offset) + ".." +
                   hex(host_end) + " passes the end of host memory at " + hex(host_.size()));
}

std::expected<void, DeviceError> HostPort::take_pair(std::uint32_t word0, std::uint32_t word1,
                                                     std::uint64_t index) {
  // Comes ahead of the decoder, so these pairs are counted without changing the data due or the
  // pending reads.
  if (is_xreq_pair(word0, word1)) {
    ++trace_.xreq_pairs;
    if (events_ != nullptr) {
      note_words(PortEvent::Kind::XreqPair, word0, word1);
    }
    return {};
  }
  const auto header = ex::decode_host_packet_header({word0, word1});
  // Covers reads as well as packets to the host, which keeps the later subspans of host_ in
  // take_data() and finish() within bounds. A range that ends exactly at the end of host memory is
  // accepted.
  if (!header || std::uint64_t{header->host_offset} + header->bytes > host_.size()) {
    return std::unexpected(header_fault(word0, word1, header, index));
  }
  if (events_ != nullptr) {
    note_words(PortEvent::Kind::Header, word0, word1, *header);
  }
  switch (header->kind) {
    case ex::HostPacketKind::TileToHost:
      // The observer hears of the whole packet here, at its header, before any data word lands;
      // take_data() itself reports nothing to it.
      if (!unobserved_.holds(header->host_offset,
                             std::uint64_t{header->host_offset} + header->bytes)) {
        tell(WriteCause::PacketData, sender_, header->host_offset, header->bytes,
             header->host_offset);
      }
      data_words_due_ = header->bytes / BYTES_PER_WORD;
      data_cursor_ = header->host_offset;
      // Kept so that finish() can blame a short packet on the send that completed its header, not
      // on the last send of the program.
      data_header_index_ = index;
      ++trace_.packets_to_host;
      trace_.bytes_to_host += header->bytes;
      return {};
    case ex::HostPacketKind::HostToTile:
      // The decoder gives only tile addresses of the exchange window, so the answer of at most
      // 1024 bytes stays inside tile memory.
      assert(std::uint64_t{header->tile_address} + header->bytes <= TILE_MEMORY_BYTES);
      add_read(ReadRequest{header->physical_tile, header->tile_address, header->host_offset,
                           header->bytes, index});
      ++trace_.read_requests;
      return {};
    case ex::HostPacketKind::ZeroByteRead:
      ++trace_.zero_byte_reads;
      return {};
  }
  return {};
}

// Both checks come before the first answer, so a program that ends mid-packet or mid-pair has none
// of its reads written to tile memory.
std::expected<void, DeviceError> HostPort::finish(DeviceMemory& tiles) {
  if (data_words_due_ != 0) {
    // The cursor names the next missing byte, not the packet's start: a 4-word packet to 0x100
    // that got 3 words reports 1 data word due at 0x10c.
    return std::unexpected(
        fault(DeviceError::Kind::PacketDataShort, data_header_index_,
              "the program ended with " + count_of(data_words_due_, "data word", "data words") +
                  " of the packet to host offset " + hex(data_cursor_) + " still due"));
  }
  if (first_word_) {
    return std::unexpected(
        fault(DeviceError::Kind::PairIncomplete, first_word_index_,
              "the program ended after the first word " + hex(*first_word_) + " of a pair"));
  }
  // Host memory is read only now, so an answer includes packet data this same program sent, even
  // after the request. Where two answers overlap in a tile, the later request wins.
  const auto answer = [&](const ReadRequest& read) {
    tell(WriteCause::ReadAnswer, read.tile, read.tile_address, read.bytes, read.host_offset);
    tiles.tile(read.tile).write(read.tile_address, host_.subspan(read.host_offset, read.bytes));
    trace_.bytes_to_tile += read.bytes;
  };
  // read_count_ counts the overflow too, hence the min: with 6 requests, 4 are answered from
  // reads_ and 2 from more_reads_.
  for (std::size_t i = 0; i < std::min(read_count_, READS_INLINE); ++i) {
    answer(reads_[i]);
  }
  for (const ReadRequest& read : more_reads_) {
    answer(read);
  }
  // Both are reset together, so another call does not answer the same requests again.
  read_count_ = 0;
  more_reads_.clear();
  return {};
}

}  // namespace vorelk_device::detail
