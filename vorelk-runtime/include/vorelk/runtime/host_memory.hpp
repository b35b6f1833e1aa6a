#pragma once

// Host memory of a layout and the staging of files through it: each direction's file is its
// bindings' bytes one after another, and the call's host slices say where every stretch of it
// lies in the host pages. Staging writes the input files and the command word into host memory;
// collecting reads the output files back out of it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vorelk/package.hpp"
#include "vorelk/runtime/records.hpp"
#include "vorelk/runtime/runtime_error.hpp"

namespace vorelk_runtime {

// The host pages of a layout as one zero-filled allocation aligned to a host page: host offset h
// is byte h of `bytes()`. Move-only; a moved-from memory is empty.
class HostMemory {
 public:
  // Memory for every page of the layout's protocol record: (largest page index + 1) pages of
  // HOST_PAGE_BYTES, none for a layout without pages. Fails with "host page I has size S, not
  // 4096" for a page of another size (a layout altered or read from elsewhere), and when the
  // allocation fails.
  [[nodiscard]] static std::expected<HostMemory, RuntimeError> for_layout(const HostLayout& layout);
  // `page_count` zero-filled pages. Fails when the allocation fails.
  [[nodiscard]] static std::expected<HostMemory, RuntimeError> with_pages(std::uint64_t page_count);

  HostMemory() = default;
  HostMemory(HostMemory&& other) noexcept;
  HostMemory& operator=(HostMemory&& other) noexcept;
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;
  ~HostMemory();

  [[nodiscard]] std::span<std::byte> bytes() { return {data_, size_}; }
  [[nodiscard]] std::span<const std::byte> bytes() const { return {data_, size_}; }
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  HostMemory(std::byte* data, std::size_t size) : data_(data), size_(size) {}

  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

// Where one binding lies in its direction's file.
struct BindingFilePlace {
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;  // binding_size of the binding

  friend bool operator==(const BindingFilePlace&, const BindingFilePlace&) = default;
};

// The place of each binding in the file of `bindings`, in order: each starts where the one before
// ends. Fails with "binding size overflow", or with "host file offset overflow" when the file
// passes 64 bits.
[[nodiscard]] std::expected<std::vector<BindingFilePlace>, RuntimeError> binding_file_places(
    std::span<const vorelk_package::Binding> bindings);

// Writes each host input binding's file (`files[i]` for `graph.host_inputs[i]`) into `memory`
// through the input host slices of the layout's call, one copy per host slice, and `command` as a
// little-endian 32-bit word at the protocol's command page and offset (when the layout has
// pages, as every layout of host bindings has). Refuses, writing nothing, a file count other than
// the binding count, a file whose size is not its binding's size (naming the binding and both
// sizes), a host slice that lies outside its binding's file or outside `memory`, two host slices
// that fill one host byte from different file bytes, and a command word that leaves its page or
// `memory` or lies on a byte an input host slice fills. Host slices may come in any order; slices
// that overlap and agree on every shared byte (as the layout makes of overlapping region slices)
// are copied alike.
[[nodiscard]] std::expected<void, RuntimeError> stage_inputs(
    const HostLayout& layout, const ExecutableGraph& graph,
    std::span<const std::span<const std::byte>> files, std::uint32_t command, HostMemory& memory);

// Reads each host output binding's file out of `memory` through the output host slices of the
// layout's call into `files[i]` for `graph.host_outputs[i]`, one copy per host slice. Bytes of a
// file that no host slice covers are left as they are. Refuses, writing nothing, as stage_inputs
// does, with two host slices that fill one file byte from different host bytes in place of two
// that fill one host byte; the command word plays no part.
[[nodiscard]] std::expected<void, RuntimeError> collect_outputs(
    const HostLayout& layout, const ExecutableGraph& graph, const HostMemory& memory,
    std::span<const std::span<std::byte>> files);

}  // namespace vorelk_runtime
