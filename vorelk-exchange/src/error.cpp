/*
 * Turns an ExchangeError into text in two forms. message() builds a sentence for a reader, and
 * operator<< prints that same sentence. diagnostic() builds the kind's name followed, for kinds
 * that carry one, by the payload in parentheses. Both switch on kind_ and read only the payload
 * that kind uses: value_ for Tile, Count and Address, text_ for Schedule.
 */
#include "vorelk/exchange/error.hpp"

#include <sstream>

namespace vorelk_exchange {
namespace {

// The largest count an exchange may carry; the Count message names it as the upper bound.
constexpr std::uint32_t MAX_EXCHANGE_COUNT = 4148;

std::string_view variant_name(ExchangeError::Kind kind) {
  switch (kind) {
    case ExchangeError::Kind::Tile:
      return "Tile";
    case ExchangeError::Kind::DuplicateTile:
      return "DuplicateTile";
    case ExchangeError::Kind::Count:
      return "Count";
    case ExchangeError::Kind::ReceiverSet:
      return "ReceiverSet";
    case ExchangeError::Kind::Schedule:
      return "Schedule";
    case ExchangeError::Kind::Address:
      return "Address";
    case ExchangeError::Kind::HostPacket:
      return "HostPacket";
  }
  // Reached only if kind holds a value outside the cases above; without a default, the compiler
  // can warn when a new kind lacks a name.
  return "Unknown";
}

}  // namespace

std::string ExchangeError::message() const {
  std::ostringstream out;
  switch (kind_) {
    case Kind::Tile:
      out << "logical tile " << value_ << " is out of range";
      break;
    case Kind::DuplicateTile:
      out << "exchange endpoints must be distinct";
      break;
    case Kind::Count:
      out << "exchange count " << value_ << " is outside 1..=" << MAX_EXCHANGE_COUNT;
      break;
    case Kind::ReceiverSet:
      out << "invalid multicast receiver set";
      break;
    case Kind::Schedule:
      out << "exchange schedule is not encodable: " << text_;
      break;
    case Kind::Address:
      // std::hex stays set on the stream, which is harmless here because out is local and nothing
      // follows the number. Address 4096 reads 0x1000.
      out << "tile address 0x" << std::hex << value_ << " is not encodable";
      break;
    case Kind::HostPacket:
      out << "host exchange address or length is not encodable";
      break;
  }
  return out.str();
}

std::string ExchangeError::diagnostic() const {
  std::ostringstream out;
  out << variant_name(kind_);
  switch (kind_) {
    case Kind::Tile:
    case Kind::Count:
    case Kind::Address:
      // Address is written in decimal here, unlike in message(): 4096 gives Address(4096).
      out << '(' << value_ << ')';
      break;
    case Kind::Schedule:
      out << '(' << quoted_text(text_) << ')';
      break;
    case Kind::DuplicateTile:
    case Kind::ReceiverSet:
    case Kind::HostPacket:
      break;
  }
  return out.str();
}

std::string quoted_text(std::string_view text) {
  std::ostringstream out;
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  out << '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      case '\n':
        out << "\\n";
        break;
      case '\r':
        out << "\\r";
        break;
      case '\t':
        out << "\\t";
        break;
      case '\0':
        out << "\\0";
        break;
      default: {
        // Where char is signed, bytes from 0x80 up are negative; unconverted, they would pass the
        // < 0x20 test and index HEX_DIGITS out of range. Converted, they are copied through
        // unchanged, so UTF-8 text survives.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          // High nibble first, always two digits: byte 0x1B becomes \x1b.
          out << "\\x" << HEX_DIGITS[byte >> 4] << HEX_DIGITS[byte & 0xF];
        } else {
          out << c;
        }
      }
    }
  }
  out << '"';
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const ExchangeError& error) {
  return out << error.message();
}

}  // namespace vorelk_exchange
