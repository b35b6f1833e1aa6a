#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_memory.hpp"

namespace vorelk_runtime {
namespace {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::HostSlice;

constexpr std::uint64_t COMMAND_WORD_BYTES = 4;

// One host slice found in host memory and in its binding's file.
struct ResolvedSlice {
  std::size_t host_offset;
  std::size_t binding;
  std::size_t binding_offset;  // offset within the binding's file
  std::size_t size;
};

// Calls `visit` with every host slice of `slices`, in order, resolved against the bindings'
// places in the file and host memory of `memory_size` bytes, or fails with the first slice that
// lies outside either. A slice belongs to the last binding that starts at or before its file
// offset.
template <class Visit>
std::expected<void, RuntimeError> for_each_resolved(std::string_view direction,
                                                    std::span<const HostSlice> slices,
                                                    std::span<const BindingFilePlace> places,
                                                    std::uint64_t memory_size, Visit&& visit) {
  std::size_t binding = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const HostSlice& slice = slices[i];
    const std::uint64_t host_offset = std::uint64_t{slice.page} * HOST_PAGE_BYTES;
    const auto name = [&] { return std::string(direction) + " host slice " + std::to_string(i); };
    if (slice.page_offset > memory_size || slice.size > memory_size - slice.page_offset ||
        host_offset > memory_size - slice.page_offset - slice.size) {
      return std::unexpected(RuntimeError(
          name() + " (page " + std::to_string(slice.page) + ", offset " +
          std::to_string(slice.page_offset) + ", " + std::to_string(slice.size) +
          " bytes) lies outside host memory of " + std::to_string(memory_size) + " bytes"));
    }
    // Slices come by binding, so the binding of the slice before is tried first: a binding that
    // holds the offset inside its bytes is the last one to start at or before it.
    const bool in_last = binding < places.size() &&
                         slice.file_offset >= places[binding].file_offset &&
                         slice.file_offset - places[binding].file_offset < places[binding].size;
    if (!in_last) {
      const auto after = std::upper_bound(places.begin(), places.end(), slice.file_offset,
                                          [](std::uint64_t offset, const BindingFilePlace& place) {
                                            return offset < place.file_offset;
                                          });
      binding = after == places.begin() ? places.size()
                                        : static_cast<std::size_t>(after - places.begin()) - 1;
    }
    const bool inside =
        binding < places.size() &&
        slice.file_offset - places[binding].file_offset <= places[binding].size &&
        slice.size <= places[binding].size - (slice.file_offset - places[binding].file_offset);
    if (!inside) {
      return std::unexpected(RuntimeError(
          name() + " (file offset " + std::to_string(slice.file_offset) + ", " +
          std::to_string(slice.size) + " bytes) lies outside the files of its bindings"));
    }
    visit(ResolvedSlice{
        .host_offset = static_cast<std::size_t>(host_offset + slice.page_offset),
        .binding = binding,
        .binding_offset = static_cast<std::size_t>(slice.file_offset - places[binding].file_offset),
        .size = static_cast<std::size_t>(slice.size)});
  }
  return {};
}

// The copies that move the bytes of `slices`, or the first slice that lies outside host memory
// or its binding's file: one copy per run of slices that follow one another in host memory and
// in one binding's file, so that neighbouring slices cost one copy.
std::expected<std::vector<ResolvedSlice>, RuntimeError> plan_copies(
    std::string_view direction, std::span<const HostSlice> slices,
    std::span<const BindingFilePlace> places, std::uint64_t memory_size) {
  std::vector<ResolvedSlice> copies;
  auto valid = for_each_resolved(direction, slices, places, memory_size, [&](ResolvedSlice s) {
    if (s.size == 0) {
      return;
    }
    if (!copies.empty()) {
      ResolvedSlice& run = copies.back();
      if (run.binding == s.binding && run.host_offset + run.size == s.host_offset &&
          run.binding_offset + run.size == s.binding_offset) {
        run.size += s.size;
        return;
      }
    }
    copies.push_back(s);
  });
  if (!valid) {
    return std::unexpected(std::move(valid).error());
  }
  return copies;
}

// The places of `bindings` in their file, once the caller's files are one per binding and each
// of its binding's size.
template <class File>
std::expected<std::vector<BindingFilePlace>, RuntimeError> checked_places(
    std::string_view direction, std::span<const Binding> bindings, std::span<const File> files) {
  if (files.size() != bindings.size()) {
    return std::unexpected(RuntimeError(
        std::to_string(files.size()) + " host " + std::string(direction) + " files given for " +
        std::to_string(bindings.size()) + " host " + std::string(direction) + " bindings"));
  }
  auto places = binding_file_places(bindings);
  if (!places) {
    return places;
  }
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    if (files[i].size() != (*places)[i].size) {
      return std::unexpected(
          RuntimeError("host " + std::string(direction) + " binding '" + bindings[i].name + "' (" +
                       std::to_string(i + 1) + " of " + std::to_string(bindings.size()) +
                       ") has a file of " + std::to_string(files[i].size()) + " bytes, expected " +
                       std::to_string((*places)[i].size) + " bytes"));
    }
  }
  return places;
}

// The copies that move the files of one direction (inputs or outputs), once the files, the
// bindings and the call's host slices of that direction are all found sound.
template <class File>
std::expected<std::vector<ResolvedSlice>, RuntimeError> direction_copies(
    const HostLayout& layout, const ExecutableGraph& graph, bool inputs,
    std::span<const File> files, std::uint64_t memory_size) {
  const std::string_view direction = inputs ? "input" : "output";
  auto places = checked_places(
      direction, std::span<const Binding>(inputs ? graph.host_inputs : graph.host_outputs), files);
  if (!places) {
    return std::unexpected(std::move(places).error());
  }
  std::span<const HostSlice> slices;
  if (!layout.protocol.calls.empty()) {
    const auto& call = layout.protocol.calls.front();
    slices =
        inputs ? std::span<const HostSlice>(call.inputs) : std::span<const HostSlice>(call.outputs);
  }
  return plan_copies(direction, slices, *places, memory_size);
}

}  // namespace

std::expected<void, RuntimeError> stage_inputs(const HostLayout& layout,
                                               const ExecutableGraph& graph,
                                               std::span<const std::span<const std::byte>> files,
                                               std::uint32_t command, HostMemory& memory) {
  auto copies = direction_copies(layout, graph, true, files, memory.size());
  if (!copies) {
    return std::unexpected(std::move(copies).error());
  }
  const bool has_command = !layout.protocol.pages.empty();
  const std::uint64_t command_at = std::uint64_t{layout.protocol.command_page} * HOST_PAGE_BYTES +
                                   layout.protocol.command_offset;
  if (has_command && (layout.protocol.command_offset > memory.size() ||
                      command_at + COMMAND_WORD_BYTES > memory.size())) {
    return std::unexpected(
        RuntimeError("the command word at host offset " + std::to_string(command_at) +
                     " lies outside host memory of " + std::to_string(memory.size()) + " bytes"));
  }
  std::byte* host = memory.bytes().data();
  for (const ResolvedSlice& s : *copies) {
    std::memcpy(host + s.host_offset, files[s.binding].data() + s.binding_offset, s.size);
  }
  if (has_command) {
    // The tile reads the command as a little-endian word.
    for (std::uint64_t i = 0; i < COMMAND_WORD_BYTES; ++i) {
      host[command_at + i] = static_cast<std::byte>((command >> (8 * i)) & 0xFF);
    }
  }
  return {};
}

std::expected<void, RuntimeError> collect_outputs(const HostLayout& layout,
                                                  const ExecutableGraph& graph,
                                                  const HostMemory& memory,
                                                  std::span<const std::span<std::byte>> files) {
  auto copies = direction_copies(layout, graph, false, files, memory.size());
  if (!copies) {
    return std::unexpected(std::move(copies).error());
  }
  const std::byte* host = memory.bytes().data();
  for (const ResolvedSlice& s : *copies) {
    std::memcpy(files[s.binding].data() + s.binding_offset, host + s.host_offset, s.size);
  }
  return {};
}

}  // namespace vorelk_runtime
