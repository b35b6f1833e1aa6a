#pragma once

// Sizing of bindings, their placement one after another in host memory, and the cutting of a
// stretch of host memory into per-page host slices.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vorelk/package.hpp"
#include "vorelk/runtime/runtime_error.hpp"
#include "vorelk/runtime/tile_addresses.hpp"

namespace vorelk_runtime {

// Every binding's host base is a multiple of this many bytes.
inline constexpr std::uint32_t HOST_BINDING_ALIGNMENT = 64;

// The largest end (file_offset + size) among the binding's region slices, 0 without slices.
// Fails with "binding size overflow" when an end leaves 64 bits.
[[nodiscard]] std::expected<std::uint64_t, RuntimeError> binding_size(
    const vorelk_package::Binding& binding);

// `value` rounded up to a multiple of `alignment`, a power of two. Defined for alignment >= 1
// and value + alignment <= 2^32 - 1.
[[nodiscard]] std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment);

// The host end of `bindings` laid out one after another from `start`, each at a base rounded up
// to HOST_BINDING_ALIGNMENT: the end of the last binding, or `start` for no bindings. Fails
// with the narrowing error when a base or an end leaves 32 bits.
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> host_bindings_end(
    std::span<const vorelk_package::Binding> bindings, std::uint32_t start);

// Appends one host slice per page of `page_bytes` bytes touched by the stretch of `size` bytes
// at `host_offset`, which lies at `file_offset` of its direction's file. Fails with "host slice
// offset overflow" or "host file offset overflow" when an offset passes its width; the slices
// appended before the failure stay in `slices`.
[[nodiscard]] std::expected<void, RuntimeError> append_host_slices(
    std::vector<vorelk_package::HostSlice>& slices, std::uint32_t host_offset,
    std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes);

}  // namespace vorelk_runtime
