#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "checked.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/runtime/host_memory.hpp"

namespace vorelk_runtime {
namespace {

using vorelk_exchange::HOST_PAGE_BYTES;
using vorelk_package::Binding;
using vorelk_package::HostSlice;

// "<count> byte" or "<count> bytes", as the count asks.
std::string byte_count(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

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
      return std::unexpected(
          RuntimeError(name() + " (page " + std::to_string(slice.page) + ", offset " +
                       std::to_string(slice.page_offset) + ", " + byte_count(slice.size) +
                       ") lies outside host memory of " + byte_count(memory_size)));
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
      return std::unexpected(
          RuntimeError(name() + " (file offset " + std::to_string(slice.file_offset) + ", " +
                       byte_count(slice.size) + ") lies outside the files of its bindings"));
    }
    visit(ResolvedSlice{
        .host_offset = static_cast<std::size_t>(host_offset + slice.page_offset),
        .binding = binding,
        .binding_offset = static_cast<std::size_t>(slice.file_offset - places[binding].file_offset),
        .size = static_cast<std::size_t>(slice.size)});
  }
  return {};
}

// ---- Slices that overlap ---------------------------------------------------------------------

// One host slice as a stretch of bytes copied from `from` to `to`: host offset from file offset
// for an input, file offset from host offset for an output.
struct Stretch {
  std::uint64_t to;
  std::uint64_t from;
  std::uint64_t size;
  std::size_t slice;
};

Stretch stretch_of(bool inputs, std::size_t slice, const ResolvedSlice& s,
                   std::span<const BindingFilePlace> places) {
  const std::uint64_t file_offset = places[s.binding].file_offset + s.binding_offset;
  return inputs ? Stretch{s.host_offset, file_offset, s.size, slice}
                : Stretch{file_offset, s.host_offset, s.size, slice};
}

// Two slices that fill the same byte, and where each takes it from.
struct Conflict {
  std::uint64_t to;
  std::size_t first_slice;
  std::uint64_t first_from;
  std::size_t second_slice;
  std::uint64_t second_from;
};

// The first two stretches, in order of `to` (stretches that start at one place in the order of
// their slices), that fill one byte from different bytes, if any. Stretches that overlap and
// agree on every byte they share are sound: the layout makes them of region slices that overlap
// in their binding's file. Both map bytes one to one, so two that
// agree on one shared byte agree on all. Taken in order of `to`, a stretch that conflicts with an
// earlier one conflicts with the earlier one that reaches farthest, since that one shares the
// stretch's first byte, and so does the conflicting one, which must agree with it.
std::optional<Conflict> first_conflict(std::vector<Stretch> stretches) {
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& a, const Stretch& b) { return a.to < b.to; });
  const Stretch* farthest = nullptr;
  for (const Stretch& s : stretches) {
    if (farthest != nullptr && s.to < farthest->to + farthest->size) {
      const std::uint64_t from = farthest->from + (s.to - farthest->to);
      if (from != s.from) {
        return Conflict{s.to, farthest->slice, from, s.slice, s.from};
      }
    }
    if (farthest == nullptr || s.to + s.size > farthest->to + farthest->size) {
      farthest = &s;
    }
  }
  return std::nullopt;
}

// ---- Copies ------------------------------------------------------------------------------------

// The copies that move the bytes of `slices`, or the first slice that lies outside host memory
// or its binding's file, or two that fill one byte (a host byte of an input, a file byte of an
// output) from different bytes: one copy per run of slices that follow one another in host
// memory and in one binding's file, so that neighbouring slices cost one copy. Slices in
// ascending order of what they fill, none overlapping the ones before, as the layout makes them,
// are known to agree in one pass; any others are sorted and compared.
std::expected<std::vector<ResolvedSlice>, RuntimeError> plan_copies(
    bool inputs, std::span<const HostSlice> slices, std::span<const BindingFilePlace> places,
    std::uint64_t memory_size) {
  const std::string_view direction = inputs ? "input" : "output";
  std::vector<ResolvedSlice> copies;
  bool disjoint_in_order = true;
  std::uint64_t filled_end = 0;
  std::size_t index = 0;
  auto valid = for_each_resolved(direction, slices, places, memory_size, [&](ResolvedSlice s) {
    const Stretch stretch = stretch_of(inputs, index++, s, places);
    if (s.size == 0) {
      return;
    }
    disjoint_in_order = disjoint_in_order && stretch.to >= filled_end;
    filled_end = stretch.to + stretch.size;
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
  if (disjoint_in_order) {
    return copies;
  }
  std::vector<Stretch> stretches;
  stretches.reserve(slices.size());
  index = 0;
  // The slices were all found sound above, so resolving them again cannot fail.
  [[maybe_unused]] const auto again =
      for_each_resolved(direction, slices, places, memory_size, [&](ResolvedSlice s) {
        if (s.size != 0) {
          stretches.push_back(stretch_of(inputs, index, s, places));
        }
        ++index;
      });
  assert(again.has_value() && index == slices.size());
  if (const auto conflict = first_conflict(std::move(stretches))) {
    const std::string slice = std::string(direction) + " host slice ";
    const std::string filled = inputs ? "host offset " : "file offset ";
    const std::string source = inputs ? "file offset " : "host offset ";
    return std::unexpected(RuntimeError(slice + std::to_string(conflict->second_slice) + " fills " +
                                        filled + std::to_string(conflict->to) + " from " + source +
                                        std::to_string(conflict->second_from) + ", which " + slice +
                                        std::to_string(conflict->first_slice) + " fills from " +
                                        source + std::to_string(conflict->first_from)));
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
        std::to_string(files.size()) + " host " + std::string(direction) +
        (files.size() == 1 ? " file" : " files") + " given for " + std::to_string(bindings.size()) +
        " host " + std::string(direction) + (bindings.size() == 1 ? " binding" : " bindings")));
  }
  VORELK_TRY(auto places, binding_file_places(bindings));
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    if (files[i].size() != places[i].size) {
      return std::unexpected(RuntimeError(
          "host " + std::string(direction) + " binding '" + bindings[i].name + "' (" +
          std::to_string(i + 1) + " of " + std::to_string(bindings.size()) + ") has a file of " +
          byte_count(files[i].size()) + ", expected " + byte_count(places[i].size)));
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
  VORELK_TRY(auto places,
             checked_places(
                 direction,
                 std::span<const Binding>(inputs ? graph.host_inputs : graph.host_outputs), files));
  std::span<const HostSlice> slices;
  if (!layout.protocol.calls.empty()) {
    const auto& call = layout.protocol.calls.front();
    slices =
        inputs ? std::span<const HostSlice>(call.inputs) : std::span<const HostSlice>(call.outputs);
  }
  return plan_copies(inputs, slices, places, memory_size);
}

// The host offset of the command word, once it is found to lie within its page, inside host
// memory, and on no byte that an input host slice fills, which it would overwrite. The input
// slices are known to lie inside host memory.
std::expected<std::uint64_t, RuntimeError> command_word_offset(const HostLayout& layout,
                                                               std::uint64_t memory_size) {
  const vorelk_package::HostExchange& protocol = layout.protocol;
  const std::string word = "the command word at page " + std::to_string(protocol.command_page) +
                           " offset " + std::to_string(protocol.command_offset);
  if (protocol.command_offset > HOST_PAGE_BYTES - COMMAND_WORD_BYTES) {
    return std::unexpected(RuntimeError(word + " does not lie within its page of " +
                                        std::to_string(HOST_PAGE_BYTES) + " bytes"));
  }
  const std::uint64_t command_at =
      std::uint64_t{protocol.command_page} * HOST_PAGE_BYTES + protocol.command_offset;
  if (command_at + COMMAND_WORD_BYTES > memory_size) {
    return std::unexpected(RuntimeError("the command word at host offset " +
                                        std::to_string(command_at) +
                                        " lies outside host memory of " + byte_count(memory_size)));
  }
  const std::span<const HostSlice> inputs =
      protocol.calls.empty() ? std::span<const HostSlice>() : protocol.calls.front().inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::uint64_t begin =
        std::uint64_t{inputs[i].page} * HOST_PAGE_BYTES + inputs[i].page_offset;
    if (inputs[i].size != 0 && begin < command_at + COMMAND_WORD_BYTES &&
        command_at < begin + inputs[i].size) {
      return std::unexpected(RuntimeError(word + " (host offset " + std::to_string(command_at) +
                                          ") lies on input host slice " + std::to_string(i) +
                                          " (host offsets " + std::to_string(begin) + " to " +
                                          std::to_string(begin + inputs[i].size - 1) + ")"));
    }
  }
  return command_at;
}

}  // namespace

std::expected<void, RuntimeError> stage_inputs(const HostLayout& layout,
                                               const ExecutableGraph& graph,
                                               std::span<const std::span<const std::byte>> files,
                                               std::uint32_t command, HostMemory& memory) {
  VORELK_TRY(const auto copies, direction_copies(layout, graph, true, files, memory.size()));
  const bool has_command = !layout.protocol.pages.empty();
  std::uint64_t command_at = 0;
  if (has_command) {
    VORELK_TRY(command_at, command_word_offset(layout, memory.size()));
  }
  // A file may be a view of this very memory, so the copies may overlap.
  std::byte* host = memory.bytes().data();
  for (const ResolvedSlice& s : copies) {
    std::memmove(host + s.host_offset, files[s.binding].data() + s.binding_offset, s.size);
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
  VORELK_TRY(const auto copies, direction_copies(layout, graph, false, files, memory.size()));
  // A file may be a view of this very memory, so the copies may overlap.
  const std::byte* host = memory.bytes().data();
  for (const ResolvedSlice& s : copies) {
    std::memmove(files[s.binding].data() + s.binding_offset, host + s.host_offset, s.size);
  }
  return {};
}

}  // namespace vorelk_runtime
