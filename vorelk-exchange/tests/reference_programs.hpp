#pragma once

// The plain forms of the program assemblers: plan the transfer into chunks, then build each part
// from the chunks, checking every word as it is made. The library's assemblers decide first, in
// constant time, whether a program can be made, and then write its words once; these forms are
// what they must agree with, word for word and error for error.

#include <cstdint>
#include <expected>

#include "vorelk/exchange.hpp"

namespace vorelk_exchange::reference {

[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_host_to_tile_receiver_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                       std::uint32_t host_offset, std::uint32_t bytes,
                                       std::uint32_t packet_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);

}  // namespace vorelk_exchange::reference
