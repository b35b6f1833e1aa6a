// Host memory, the places of bindings in their files, and staging files into host memory and
// collecting them back out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "layout_test_support.hpp"
#include "vorelk/runtime.hpp"

namespace vorelk_runtime {
namespace {

using test_support::binding;
using test_support::graph;
using test_support::region;
using Bytes = std::vector<std::byte>;

// Each byte takes the low eight bits of its own draw, so the size also decides where the generator
// stands for later draws.
Bytes random_bytes(std::mt19937_64& rng, std::uint64_t size) {
  Bytes bytes(size);
  for (auto& byte : bytes) {
    byte = static_cast<std::byte>(rng());
  }
  return bytes;
}

// The spans point into the vectors' own storage, so the files must outlive the views and must not
// be resized while they are in use.
std::vector<std::span<const std::byte>> read_views(const std::vector<Bytes>& files) {
  return {files.begin(), files.end()};
}

// Takes the files by non-const reference because writes through the spans change the caller's
// vectors; each file must already have its full size.
std::vector<std::span<std::byte>> write_views(std::vector<Bytes>& files) {
  return {files.begin(), files.end()};
}

// Also true for empty memory, so a test that relies on it needs memory of known, nonzero size.
bool all_zero(const HostMemory& memory) {
  return std::all_of(memory.bytes().begin(), memory.bytes().end(),
                     [](std::byte b) { return b == std::byte{0}; });
}

// Keeps together the three things that staging and collecting need: the layout is built from this
// graph, and the memory is sized for this layout.
struct Staged {
  ExecutableGraph graph;
  HostLayout layout;
  HostMemory memory;
};

// The order matters: the layout is computed from the graph and the memory from the layout before
// all three are moved into the result.
Staged prepare(ExecutableGraph g) {
  auto layout = build_host_layout(g);
  // The streamed part is evaluated only when the check fails, so error() is not called on a layout
  // that succeeded.
  EXPECT_TRUE(layout.has_value()) << layout.error().message();
  auto memory = HostMemory::for_layout(*layout);
  EXPECT_TRUE(memory.has_value());
  return {std::move(g), std::move(*layout), std::move(*memory)};
}

TEST(HostMemory, CoversEveryPageAlignedAndZeroFilled) {
  // One binding of 4096 bytes: two data pages and the command page.
  Staged s = prepare(graph({binding({region(0, 0x53000, 0, 4096)})}, {}));
  // The data starts at byte 64, so its 4096 bytes end at 4160 and spill onto a second page.
  EXPECT_EQ(s.memory.size(), 3u * 4096);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.memory.bytes().data()) % 4096, 0u);
  EXPECT_TRUE(all_zero(s.memory));

  HostMemory moved = std::move(s.memory);
  EXPECT_EQ(moved.size(), 3u * 4096);
  EXPECT_EQ(s.memory.size(), 0u);  // NOLINT: the moved-from memory is empty by contract
  EXPECT_TRUE(s.memory.bytes().empty());

  // A layout without pages is a success with zero bytes, not an error.
  EXPECT_EQ(HostMemory::for_layout(HostLayout{})->size(), 0u);
  // 2^40 pages of 4096 bytes are 2^52 bytes, which still fits 64 bits, so it is the allocation
  // that has to be refused here and not the multiplication.
  const auto too_large = HostMemory::with_pages(std::uint64_t{1} << 40);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().message(), "host memory of 1099511627776 pages cannot be allocated");
}

TEST(BindingFilePlaces, EachBindingStartsWhereTheOneBeforeEnds) {
  const std::vector<vorelk_package::Binding> bindings = {
      binding({region(0, 0x50000, 100, 28), region(1, 0x50000, 0, 4)}),  // size 128, with a gap
      binding({}),                                                       // size 0
      binding({region(0, 0x51000, 0, 64)}),
  };
  // A binding's size is the end of its furthest slice, here 100 + 28 = 128, so gaps count. The
  // empty binding takes no bytes, which is why the one after it also starts at 128.
  const auto places = binding_file_places(bindings);
  ASSERT_TRUE(places.has_value());
  EXPECT_EQ(*places, (std::vector<BindingFilePlace>{{0, 128}, {128, 0}, {128, 64}}));

  const std::uint64_t half = std::uint64_t{1} << 63;
  // Each size fits on its own, but the end of the second binding would be 2^64, one more than 64
  // bits can hold.
  const auto overflow = binding_file_places(
      std::vector{binding({region(0, 0, 0, half)}), binding({region(0, 0, 0, half)})});
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().message(), "host file offset overflow");
}

TEST(StageInputs, WorkedExampleLandsOnItsPagesWithTheCommandWord) {
  const auto b = binding({region(0, 0x53000, 0, 4096)});
  Staged s = prepare(graph({b}, {b}));
  std::mt19937_64 rng(1);
  const std::vector<Bytes> files = {random_bytes(rng, 4096)};
  ASSERT_TRUE(stage_inputs(s.layout, s.graph, read_views(files), 0xA1B2C3D4, s.memory));

  const auto host = s.memory.bytes();
  // The file fills host bytes 64 to 4159, crossing from page 0 into page 1 without a break.
  EXPECT_TRUE(std::equal(files[0].begin(), files[0].end(), host.begin() + 64));
  EXPECT_TRUE(
      std::all_of(host.begin(), host.begin() + 64, [](std::byte x) { return x == std::byte{0}; }));
  // The command word, little-endian, at page 2 offset 0.
  EXPECT_EQ(host[8192], std::byte{0xD4});
  EXPECT_EQ(host[8193], std::byte{0xC3});
  EXPECT_EQ(host[8194], std::byte{0xB2});
  EXPECT_EQ(host[8195], std::byte{0xA1});

  // The output binding lies on the same host bytes: collecting gives the file back.
  std::vector<Bytes> outputs = {Bytes(4096)};
  ASSERT_TRUE(collect_outputs(s.layout, s.graph, s.memory, write_views(outputs)));
  EXPECT_EQ(outputs, files);
}

// A refused call names what is wrong with the numbers and leaves memory and files untouched.
TEST(StageInputs, RefusesWrongFilesWritingNothing) {
  auto in = binding({region(0, 0x51000, 0, 64)});
  in.name = "weights";
  auto second = binding({region(1, 0x51000, 0, 32)});
  second.name = "bias";
  // Only the second binding is an output, so collecting expects a single file of 32 bytes.
  Staged s = prepare(graph({in, second}, {second}));
  // In the last case the first file is correct, so memory stays zero only if every size is checked
  // before the first copy.
  const struct {
    std::vector<std::uint64_t> sizes;
    std::string message;
  } cases[] = {
      {{64}, "1 host input files given for 2 host input bindings"},
      {{64, 32, 1}, "3 host input files given for 2 host input bindings"},
      {{65, 32}, "host input binding 'weights' (1 of 2) has a file of 65 bytes, expected 64 bytes"},
      {{64, 0}, "host input binding 'bias' (2 of 2) has a file of 0 bytes, expected 32 bytes"},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> files;
    for (const auto size : c.sizes) {
      // A nonzero fill makes any byte copied before the refusal visible to the zero check; the
      // command word 7 does the same.
      files.emplace_back(size, std::byte{0xEE});
    }
    const auto staged = stage_inputs(s.layout, s.graph, read_views(files), 7, s.memory);
    ASSERT_FALSE(staged.has_value()) << c.message;
    EXPECT_EQ(staged.error().message(), c.message);
    EXPECT_TRUE(all_zero(s.memory)) << c.message;
  }

  // The fill differs from the zeros in host memory, so even a partial copy into the short file
  // would show.
  std::vector<Bytes> outputs = {Bytes(31, std::byte{0x55})};
  const auto collected = collect_outputs(s.layout, s.graph, s.memory, write_views(outputs));
  ASSERT_FALSE(collected.has_value());
  EXPECT_EQ(collected.error().message(),
            "host output binding 'bias' (1 of 1) has a file of 31 bytes, expected 32 bytes");
  EXPECT_EQ(outputs[0], Bytes(31, std::byte{0x55}));
}

TEST(StageInputs, RefusesALayoutThatDoesNotFitItsMemoryOrGraph) {
  const auto b = binding({region(0, 0x51000, 0, 64)});
  Staged s = prepare(graph({b}, {}));
  const std::vector<Bytes> files = {Bytes(64, std::byte{1})};
  // One page holds the slice at bytes 64 to 127 but ends at 4096, exactly where the command word
  // would begin, so the command word alone is out of bounds.
  auto small = HostMemory::with_pages(1);
  ASSERT_TRUE(small.has_value());
  const auto outside = stage_inputs(s.layout, s.graph, read_views(files), 0, *small);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().message(),
            "the command word at host offset 4096 lies outside host memory of 4096 bytes");

  // Changes a copy, so that each refusal comes from one altered slice while the graph, files and
  // memory stay valid.
  HostLayout stretched = s.layout;
  stretched.protocol.calls[0].inputs[0].size = 65;  // one byte past the binding's file
  const auto past_file = stage_inputs(stretched, s.graph, read_views(files), 0, s.memory);
  ASSERT_FALSE(past_file.has_value());
  EXPECT_EQ(past_file.error().message(),
            "input host slice 0 (file offset 0, 65 bytes) lies outside the files of its bindings");
  // The file range is valid again, but the slice would start at 2 * 4096 + 4000 = 12192, past the
  // two pages of memory.
  stretched.protocol.calls[0].inputs[0] = {
      .page = 2, .page_offset = 4000, .file_offset = 0, .size = 64};
  const auto past_memory = stage_inputs(stretched, s.graph, read_views(files), 0, s.memory);
  ASSERT_FALSE(past_memory.has_value());
  EXPECT_EQ(past_memory.error().message(),
            "input host slice 0 (page 2, offset 4000, 64 bytes) lies outside host memory of 8192 "
            "bytes");
  // The file bytes are all 1, so a slice byte copied by either of the last two calls would show
  // here.
  EXPECT_TRUE(all_zero(s.memory));
}

// Random bindings with gaps, slices out of file order and bindings without slices: every region
// slice's bytes land at the binding's host base (laid out independently here) plus the slice's
// file offset, nothing else of host memory is written but the command word, and collecting a
// graph whose outputs are its inputs gives every covered byte of every file back.
TEST(StageInputs, RandomBindingsLandWhereTheLayoutPutsThemAndComeBack) {
  // The fixed seed makes every run repeat the same rounds, so a reported round number can be
  // reproduced.
  std::mt19937_64 rng(17);
  for (int round = 0; round < 200; ++round) {
    std::vector<vorelk_package::Binding> bindings(1 + rng() % 4);
    for (auto& b : bindings) {
      const std::size_t count = rng() % 4;
      for (std::size_t k = 0; k < count; ++k) {
        // 64-byte grid keeps every input plannable; tiles and window addresses vary.
        const std::uint64_t file_offset = 64 * (rng() % 200);
        const std::uint64_t size = 64 * (1 + rng() % 16);
        // Slices of one binding may overlap in the file; that is harmless, because a host position
        // follows from the file offset and both slices put the same byte there.
        b.slices.push_back(region(static_cast<std::uint32_t>(rng() % 8),
                                  0x50000 + 32 * static_cast<std::uint32_t>(rng() % 64),
                                  file_offset, size));
      }
      b.name = "b" + std::to_string(&b - bindings.data());
    }
    Staged s = prepare(graph(bindings, bindings));
    std::vector<Bytes> files;
    for (const auto& b : bindings) {
      // The file is as long as its binding, gaps included, and empty for a binding without slices.
      files.push_back(random_bytes(rng, *binding_size(b)));
    }
    ASSERT_TRUE(stage_inputs(s.layout, s.graph, read_views(files), 0x01020304, s.memory));

    const auto host = s.memory.bytes();
    // Marks the host bytes that may be nonzero. Gap bytes of a file are random but stay unmarked,
    // so copying whole files instead of slices would fail the check below.
    std::vector<bool> written(host.size());
    std::uint64_t cursor = HOST_DATA_START;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      // Rounds up to the next multiple of 64: a cursor of 100 gives 128, and 128 stays 128.
      const std::uint64_t base = (cursor + 63) / 64 * 64;
      for (const auto& slice : bindings[i].slices) {
        for (std::uint64_t k = 0; k < slice.size; ++k) {
          ASSERT_EQ(host[base + slice.file_offset + k], files[i][slice.file_offset + k])
              << "round " << round << " binding " << i;
          written[base + slice.file_offset + k] = true;
        }
      }
      // Advances by the whole file size, so gaps take up host space too, while an empty binding
      // leaves the cursor on its base.
      cursor = base + files[i].size();
    }
    const std::uint64_t command = std::uint64_t{s.layout.protocol.command_page} * 4096;
    for (std::uint64_t k = 0; k < 4; ++k) {
      written[command + k] = true;
    }
    for (std::size_t h = 0; h < host.size(); ++h) {
      if (!written[h]) {
        ASSERT_EQ(host[h], std::byte{0}) << "round " << round << " host offset " << h;
      }
    }

    std::vector<Bytes> collected = files;
    for (auto& file : collected) {
      // Only the sizes of the copied files are kept; the fill replaces their contents, so bytes
      // that were not collected cannot pass for collected ones by accident.
      std::fill(file.begin(), file.end(), std::byte{0xAA});
    }
    ASSERT_TRUE(collect_outputs(s.layout, s.graph, s.memory, write_views(collected)));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      // Compares slices and not whole files, because gap bytes never reached host memory and
      // cannot come back.
      for (const auto& slice : bindings[i].slices) {
        ASSERT_TRUE(std::equal(
            files[i].begin() + static_cast<std::ptrdiff_t>(slice.file_offset),
            files[i].begin() + static_cast<std::ptrdiff_t>(slice.file_offset + slice.size),
            collected[i].begin() + static_cast<std::ptrdiff_t>(slice.file_offset)));
      }
    }
  }
}

}  // namespace
}  // namespace vorelk_runtime
