#pragma once

// The two directions of a host layout, laid out independently over the same data pages.

#include <cstdint>

namespace vorelk_runtime::detail {

enum class LayoutDirection : std::uint8_t {
  Inputs,   // host inputs: read from host memory into tiles, one to-tile transfer per packet
  Outputs,  // host outputs: written from tiles into host memory, one to-host transfer per slice
};

}  // namespace vorelk_runtime::detail
