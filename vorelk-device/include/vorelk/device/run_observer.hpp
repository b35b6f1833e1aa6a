#pragma once

// A log of what each tile did during a run, as a functional model's commit log gives it: one
// record per executed instruction, in run order (the transfer and program role, the tile, the
// instruction's index, word and decoded record, and what it did), and one record per read request
// answered when its program ends. A run told of nothing pays nothing for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorelk/device/device_error.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_device {

// A register an instruction wrote: general register m`number` (set-immediate) or special
// register `number` (put-special-from-m8), with the value it holds now.
struct RegisterWrite {
  enum class File : std::uint8_t { General, Special };
  File file = File::General;
  std::uint8_t number = 0;
  std::uint32_t value = 0;

  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// The words a send read from its tile's memory towards the host: `words` words from byte
// address `address`.
struct SentWords {
  std::uint32_t address = 0;
  std::uint32_t words = 0;

  friend bool operator==(const SentWords&, const SentWords&) = default;
};

// One thing the host port made of the words of a send, in the order the words came.
struct PortEvent {
  enum class Kind : std::uint8_t {
    PacketData,   // data words of the packet in progress, written to host bytes host_begin..end
    Header,       // the header pair word0, word1, decoded as `header`: a tile-to-host packet, a
                  // read request (answered when the program ends) or a zero-byte read
    XreqPair,     // the control pair word0, word1 (1, 0 or 2, 0)
    LooseWord,    // word0, sent alone outside any packet
    PairStarted,  // word0, the first word of a pair whose second word comes with a later send
  };
  Kind kind = Kind::PacketData;
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
  std::uint64_t host_begin = 0;
  std::uint64_t host_end = 0;
  std::optional<vorelk_exchange::DecodedHostPacketHeader> header;

  friend bool operator==(const PortEvent&, const PortEvent&) = default;
};

// One executed instruction of a run and what it did. An instruction that faulted is told too,
// with the fault's kind and detail (the message without its location), and is the run's last.
struct ExecutedInstruction {
  TransferRef transfer;
  vorelk_runtime::HostProgramRole role = vorelk_runtime::HostProgramRole::Complete;
  std::uint16_t tile = 0;                         // the tile that runs the program
  std::uint64_t index = 0;                        // into the program's instruction words
  std::uint32_t word = 0;                         // the instruction word
  vorelk_exchange::Instruction decoded;           // the decoder's record of the word, which ran
  std::optional<RegisterWrite> register_written;  // set-immediate, put-special-from-m8
  std::optional<SentWords> sent;                  // send
  std::vector<PortEvent> port;                    // what the host port made of a send's words
  std::optional<DeviceError::Kind> fault;
  std::string fault_detail;

  friend bool operator==(const ExecutedInstruction&, const ExecutedInstruction&) = default;
};

// A read request answered when its program ended: `bytes` host bytes from `host_offset` written
// into tile `tile` from `tile_address`. `index` is the instruction whose send carried the request.
struct AnsweredRead {
  TransferRef transfer;
  vorelk_runtime::HostProgramRole role = vorelk_runtime::HostProgramRole::Complete;
  std::uint16_t sender = 0;  // the tile whose program sent the request
  std::uint64_t index = 0;
  std::uint16_t tile = 0;
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;

  friend bool operator==(const AnsweredRead&, const AnsweredRead&) = default;
};

// Told of every executed instruction and every answered read of a run, in run order, on the
// thread that runs it. The records are valid only during the call.
class RunObserver {
 public:
  virtual void executed(const ExecutedInstruction& instruction) = 0;
  virtual void answered(const AnsweredRead& read) = 0;

 protected:
  ~RunObserver() = default;
};

}  // namespace vorelk_device
