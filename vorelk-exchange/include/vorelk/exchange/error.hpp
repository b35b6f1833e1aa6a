#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace vorelk_exchange {

// The error of every fallible operation of the exchange encoding. A small value: it is
// copied freely and owns nothing (the Schedule text is always a string literal).
class ExchangeError {
 public:
  // Declared in the order of the variants' positions, 0 to 6.
  enum class Kind : std::uint8_t {
    Tile,           // carries a 16-bit tile number
    DuplicateTile,  // carries nothing
    Count,          // carries a 32-bit count
    ReceiverSet,    // carries nothing
    Schedule,       // carries a constant text naming what failed to encode
    Address,        // carries a 32-bit tile address
    HostPacket,     // carries nothing
  };

  static constexpr ExchangeError tile(std::uint16_t tile) { return {Kind::Tile, tile, {}}; }
  static constexpr ExchangeError duplicate_tile() { return {Kind::DuplicateTile, 0, {}}; }
  static constexpr ExchangeError count(std::uint32_t count) { return {Kind::Count, count, {}}; }
  static constexpr ExchangeError receiver_set() { return {Kind::ReceiverSet, 0, {}}; }
  // `text` must outlive every copy of the error; pass a string literal.
  static constexpr ExchangeError schedule(std::string_view text) {
    return {Kind::Schedule, 0, text};
  }
  static constexpr ExchangeError address(std::uint32_t address) {
    return {Kind::Address, address, {}};
  }
  static constexpr ExchangeError host_packet() { return {Kind::HostPacket, 0, {}}; }

  constexpr Kind kind() const { return kind_; }
  // The carried number of Tile, Count and Address; 0 for the other variants.
  constexpr std::uint32_t value() const { return value_; }
  // The carried text of Schedule; empty for the other variants.
  constexpr std::string_view schedule_text() const { return text_; }

  // The one-line message, e.g. "host exchange address or length is not encodable".
  std::string message() const;
  // The variant's name with its value, e.g. `Schedule("send instruction operand")`, `Count(0)`.
  std::string diagnostic() const;

  friend constexpr bool operator==(const ExchangeError&, const ExchangeError&) = default;

 private:
  constexpr ExchangeError(Kind kind, std::uint32_t value, std::string_view text)
      : kind_(kind), value_(value), text_(text) {}

  Kind kind_;
  std::uint32_t value_;
  std::string_view text_;
};

// Writes the message.
std::ostream& operator<<(std::ostream& out, const ExchangeError& error);

// `text` as a double-quoted literal, the way diagnostic forms show texts: quotes, backslashes
// and control characters escaped, every other byte unchanged.
std::string quoted_text(std::string_view text);

// The text of the Schedule error of a send operand that does not fit its field. It is the only
// Schedule error of the word, header and program encoders; encode_instruction has a few more
// (encode.hpp).
inline constexpr std::string_view SEND_OPERAND_TEXT = "send instruction operand";

}  // namespace vorelk_exchange
