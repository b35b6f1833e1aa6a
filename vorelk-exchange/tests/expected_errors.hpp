#pragma once

// The two errors the exchange encoding raises, as the unexpected values results compare to.

#include <expected>

#include "vorelk/exchange/error.hpp"

namespace vorelk_exchange::test_support {

inline const std::unexpected<ExchangeError> HOST_PACKET{ExchangeError::host_packet()};
inline const std::unexpected<ExchangeError> SEND_ERROR{ExchangeError::schedule(SEND_OPERAND_TEXT)};

}  // namespace vorelk_exchange::test_support
