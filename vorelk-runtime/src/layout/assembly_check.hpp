#pragma once

// The last step of building a host layout: proving that every transfer of the layout can be
// performed, so that no layout is returned whose programs could never be assembled.

#include <expected>

#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime::detail {

// For a layout that lay_out_host_memory made: what plain_check_transfers_assemble(layout)
// gives, in constant time per transfer, without assembling anything.
[[nodiscard]] std::expected<void, RuntimeError> check_transfers_assemble(const HostLayout& layout);

}  // namespace vorelk_runtime::detail
