#pragma once

// The packet words of a tile-to-host transfer that are not headers or data.

#include <array>
#include <cstdint>

namespace vorelk_exchange {

// The words that end the packet words of a tile-to-host transfer; the coordinator sends them.
inline constexpr std::array<std::uint32_t, 2> XREQ_WORDS = {2, 0};

}  // namespace vorelk_exchange
