#pragma once

// What the exchange tests share: the two errors the encoding raises, as the unexpected values
// results compare to, and readable printing of results when a comparison fails.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <ostream>
#include <type_traits>
#include <variant>
#include <vector>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange {
namespace test_support {

inline const std::unexpected<ExchangeError> HOST_PACKET{ExchangeError::host_packet()};
inline const std::unexpected<ExchangeError> SEND_ERROR{ExchangeError::schedule(SEND_OPERAND_TEXT)};

// Success or the error of a result, without its value: for tables of expected outcomes.
template <class T>
std::expected<void, ExchangeError> outcome(const std::expected<T, ExchangeError>& result) {
  if (!result) {
    return std::unexpected(result.error());
  }
  return {};
}

inline void print_words(const std::vector<std::uint32_t>& words, std::ostream* out) {
  *out << '{' << std::hex;
  for (std::size_t i = 0; i < words.size(); ++i) {
    *out << (i == 0 ? "0x" : ", 0x") << words[i];
  }
  *out << std::dec << '}';
}

template <class T, class Variant>
struct IsAlternative : std::false_type {};
template <class T, class... Alternatives>
struct IsAlternative<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};

// One of the records an Instruction holds.
template <class T>
concept InstructionRecord = IsAlternative<T, Instruction>::value;

}  // namespace test_support

// Printers found by GoogleTest through argument-dependent lookup.

// An instruction record prints as its line of text.
template <test_support::InstructionRecord T>
void PrintTo(const T& instruction, std::ostream* out) {
  *out << format_instruction(instruction);
}

inline void PrintTo(const DecodedHostPacketHeader& header, std::ostream* out) {
  static constexpr const char* KINDS[] = {"HostToTile", "TileToHost", "ZeroByteRead"};
  const auto kind = static_cast<std::size_t>(header.kind);
  *out << '{' << (kind < std::size(KINDS) ? KINDS[kind] : "?") << ", "
       << (header.size == HostPacketSize::Long ? "Long" : "Short") << ", tile "
       << header.physical_tile << std::hex << ", tile address 0x" << header.tile_address
       << ", host offset 0x" << header.host_offset << std::dec << ", " << header.bytes << " bytes}";
}

inline void PrintTo(const ExchangeError& error, std::ostream* out) {
  *out << error.diagnostic();
}

inline void PrintTo(const std::unexpected<ExchangeError>& error, std::ostream* out) {
  PrintTo(error.error(), out);
}

inline void PrintTo(const HostPacketHeader& header, std::ostream* out) {
  *out << std::hex << "{0x" << header.word0 << ", 0x" << header.word1 << '}' << std::dec;
}

inline void PrintTo(const HostTransferChunk& chunk, std::ostream* out) {
  *out << std::hex << "{tile address 0x" << chunk.tile_address << ", host offset 0x"
       << chunk.host_offset << ", bytes 0x" << chunk.bytes << ", header ";
  PrintTo(chunk.header, out);
  *out << '}';
}

inline void PrintTo(const TileToHostProgram& program, std::ostream* out) {
  *out << "instructions ";
  test_support::print_words(program.instructions, out);
  *out << ", packet words ";
  test_support::print_words(program.packet_words, out);
}

template <typename T>
void PrintTo(const std::expected<T, ExchangeError>& result, std::ostream* out) {
  if (!result) {
    PrintTo(result.error(), out);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint32_t>>) {
    test_support::print_words(*result, out);
  } else if constexpr (!std::is_void_v<T>) {
    *out << ::testing::PrintToString(*result);
  } else {
    *out << "success";
  }
}

}  // namespace vorelk_exchange
