// Host memory, the places of bindings in their files, and staging files into host memory and
// collecting them back out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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

// Memory of standard pages would not match a page of any other size: it is refused, whichever
// page of the layout has it.
TEST(HostMemory, RefusesALayoutWithAPageOfAnotherSize) {
  const Staged s = prepare(graph({binding({region(0, 0x53000, 0, 4096)})}, {}));
  ASSERT_EQ(s.layout.protocol.pages.size(), 3u);
  const std::uint64_t sizes[] = {0, 1, 4095, 4097, 8192, std::numeric_limits<std::uint64_t>::max()};
  for (std::size_t page = 0; page < s.layout.protocol.pages.size(); ++page) {
    for (const std::uint64_t size : sizes) {
      HostLayout altered = s.layout;
      altered.protocol.pages[page].size = size;
      const auto memory = HostMemory::for_layout(altered);
      ASSERT_FALSE(memory.has_value()) << "page " << page << " size " << size;
      EXPECT_EQ(memory.error().message(), "host page " + std::to_string(page) + " has size " +
                                              std::to_string(size) + ", not 4096");
    }
  }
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
  Staged s = prepare(graph({in, second}, {second}));
  const struct {
    std::vector<std::uint64_t> sizes;
    std::string message;
  } cases[] = {
      {{64}, "1 host input file given for 2 host input bindings"},
      {{64, 32, 1}, "3 host input files given for 2 host input bindings"},
      {{65, 32}, "host input binding 'weights' (1 of 2) has a file of 65 bytes, expected 64 bytes"},
      {{64, 0}, "host input binding 'bias' (2 of 2) has a file of 0 bytes, expected 32 bytes"},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> files;
    for (const auto size : c.sizes) {
      files.emplace_back(size, std::byte{0xEE});
    }
    const auto staged = stage_inputs(s.layout, s.graph, read_views(files), 7, s.memory);
    ASSERT_FALSE(staged.has_value()) << c.message;
    EXPECT_EQ(staged.error().message(), c.message);
    EXPECT_TRUE(all_zero(s.memory)) << c.message;
  }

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

// ---- Records the builder never makes ------------------------------------------------------

using vorelk_package::HostSlice;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Two input bindings, "a" of 512 bytes at host offset 64 and "b" of 64 bytes at 576, and the same
// two as outputs, in a layout of one data page and the command page 1: 8192 bytes of memory.
struct Fixture {
  Staged staged =
      prepare(graph({named("a", 512), named("b", 64)}, {named("a", 512), named("b", 64)}));
  std::vector<Bytes> files = {pattern(512, 1), pattern(64, 2)};

  static vorelk_package::Binding named(std::string name, std::uint64_t size) {
    auto b = binding({region(0, 0x50000, 0, size)});
    b.name = std::move(name);
    return b;
  }
  // A file whose every byte tells where it lies.
  static Bytes pattern(std::uint64_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::uint64_t k = 0; k < size; ++k) {
      bytes[k] = static_cast<std::byte>(k * 7 + seed * 101 + k / 251);
    }
    return bytes;
  }
  // The byte at `file_offset` of the direction's file: the two files back to back.
  std::byte file_byte(std::uint64_t file_offset) const {
    return file_offset < 512 ? files[0][file_offset] : files[1][file_offset - 512];
  }
};

// What staging must leave in host memory when it accepts: every host byte a slice names holds the
// file byte it names, the command word its bytes, and every other byte 0.
Bytes expected_host(const Fixture& f, const HostLayout& layout, std::uint32_t command,
                    std::uint64_t memory_size) {
  Bytes host(memory_size);
  for (const HostSlice& slice : layout.protocol.calls[0].inputs) {
    for (std::uint64_t k = 0; k < slice.size; ++k) {
      host[slice.page * 4096 + slice.page_offset + k] = f.file_byte(slice.file_offset + k);
    }
  }
  const std::uint64_t at = layout.protocol.command_page * 4096 + layout.protocol.command_offset;
  for (std::uint64_t k = 0; k < 4; ++k) {
    host[at + k] = static_cast<std::byte>(command >> (8 * k));
  }
  return host;
}

// Host slices in any order, slices that overlap and agree, and a command word anywhere in its page
// are staged soundly; slices past host memory, slices that fill one host byte from two file
// bytes, and a command word that leaves its page or memory or lands on input data are refused
// with their numbers, writing nothing.
TEST(StageInputs, StagesOrRefusesRecordsTheBuilderNeverMakes) {
  struct Case {
    const char* name;
    std::vector<HostSlice> slices;  // the call's input slices
    std::uint32_t command_page;
    std::uint64_t command_offset;
    const char* refusal;  // nullptr: staged
  };
  const std::vector<HostSlice> as_built = {{0, 64, 0, 512}, {0, 576, 512, 64}};
  const Case cases[] = {
      {"as built", as_built, 1, 0, nullptr},
      {"bindings in reverse order", {{0, 576, 512, 64}, {0, 64, 0, 512}}, 1, 0, nullptr},
      {"pieces of both bindings shuffled",
       {{0, 320, 256, 256}, {0, 576, 512, 64}, {0, 64, 0, 256}},
       1,
       0,
       nullptr},
      {"no slices", {}, 1, 0, nullptr},
      {"slices of no bytes anywhere, the command word among them",
       {{0, 64, 0, 0}, {1, 2, 512, 0}, {0, 576, 576, 0}},
       1,
       0,
       nullptr},
      // Host memory's end.
      {"ending exactly at the end of host memory", {{1, 4032, 0, 64}}, 1, 0, nullptr},
      {"one byte past the end of host memory",
       {{1, 4033, 0, 64}},
       1,
       0,
       "input host slice 0 (page 1, offset 4033, 64 bytes) lies outside host memory of 8192 "
       "bytes"},
      {"on a page past host memory",
       {{2, 0, 0, 1}},
       1,
       0,
       "input host slice 0 (page 2, offset 0, 1 byte) lies outside host memory of 8192 bytes"},
      {"an offset that would wrap",
       {as_built[0], {0, U64_MAX, 0, 2}},
       1,
       0,
       "input host slice 1 (page 0, offset 18446744073709551615, 2 bytes) lies outside host "
       "memory of 8192 bytes"},
      {"a size that would wrap",
       {{0, 64, 0, U64_MAX}},
       1,
       0,
       "input host slice 0 (page 0, offset 64, 18446744073709551615 bytes) lies outside host "
       "memory of 8192 bytes"},
      {"an offset past its page but inside memory", {{0, 4160, 0, 64}}, 1, 0, nullptr},
      // Overlaps.
      {"overlapping and agreeing",
       {{0, 64, 0, 512}, {0, 128, 64, 64}, {0, 96, 32, 256}},
       1,
       0,
       nullptr},
      {"one file stretch in two host places", {{0, 64, 0, 512}, {0, 1024, 0, 512}}, 1, 0, nullptr},
      {"one host stretch from two file stretches",
       {{0, 64, 0, 512}, {0, 128, 0, 64}},
       1,
       0,
       "input host slice 1 fills host offset 128 from file offset 0, which input host slice 0 "
       "fills from file offset 64"},
      {"the conflict earlier in host memory than in the list",
       {{0, 576, 512, 64}, {0, 128, 0, 64}, {0, 64, 0, 512}},
       1,
       0,
       "input host slice 1 fills host offset 128 from file offset 0, which input host slice 2 "
       "fills from file offset 64"},
      {"sharing only a last byte",
       {{0, 64, 0, 512}, {0, 575, 512, 64}},
       1,
       0,
       "input host slice 1 fills host offset 575 from file offset 512, which input host slice 0 "
       "fills from file offset 511"},
      {"touching without sharing a byte", {{0, 64, 0, 512}, {0, 576, 0, 64}}, 1, 0, nullptr},
      // Slice 1 lies between, overlapping slice 0 alone; slice 2 overlaps slice 0 alone.
      {"a conflict with a slice before the one before",
       {{0, 64, 0, 256}, {0, 96, 32, 16}, {0, 200, 0, 16}},
       1,
       0,
       "input host slice 2 fills host offset 200 from file offset 0, which input host slice 0 "
       "fills from file offset 136"},
      // The command word.
      {"command word at the end of its page", as_built, 1, 4092, nullptr},
      {"command word across the end of its page", as_built, 1, 4093,
       "the command word at page 1 offset 4093 does not lie within its page of 4096 bytes"},
      {"command word at an offset that would wrap", as_built, 1, U64_MAX,
       "the command word at page 1 offset 18446744073709551615 does not lie within its page of "
       "4096 bytes"},
      {"command word past host memory", as_built, 2, 0,
       "the command word at host offset 8192 lies outside host memory of 8192 bytes"},
      {"command word just before input data", as_built, 0, 60, nullptr},
      {"command word on the first input byte", as_built, 0, 61,
       "the command word at page 0 offset 61 (host offset 61) lies on input host slice 0 (host "
       "offsets 64 to 575)"},
      {"command word on the last input byte", as_built, 0, 639,
       "the command word at page 0 offset 639 (host offset 639) lies on input host slice 1 (host "
       "offsets 576 to 639)"},
      {"command word just after input data", as_built, 0, 640, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    HostLayout layout = f.staged.layout;
    layout.protocol.calls[0].inputs = c.slices;
    layout.protocol.command_page = c.command_page;
    layout.protocol.command_offset = c.command_offset;
    const auto staged =
        stage_inputs(layout, f.staged.graph, read_views(f.files), 0xA1B2C3D4, f.staged.memory);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(staged.has_value()) << staged.error().message();
      const auto host = f.staged.memory.bytes();
      EXPECT_EQ(Bytes(host.begin(), host.end()),
                expected_host(f, layout, 0xA1B2C3D4, f.staged.memory.size()));
    } else {
      ASSERT_FALSE(staged.has_value());
      EXPECT_EQ(staged.error().message(), c.refusal);
      EXPECT_TRUE(all_zero(f.staged.memory));
    }
  }
}

// The same records as outputs: every file byte a slice names receives the host byte it names, and
// every other byte keeps what it held; slices that fill one file byte from two host bytes, or
// that leave host memory, are refused, writing nothing. The command word plays no part.
TEST(CollectOutputs, CollectsOrRefusesRecordsTheBuilderNeverMakes) {
  struct Case {
    const char* name;
    std::vector<HostSlice> slices;  // the call's output slices
    const char* refusal;            // nullptr: collected
  };
  const Case cases[] = {
      {"as built", {{0, 64, 0, 512}, {0, 576, 512, 64}}, nullptr},
      {"bindings in reverse order", {{0, 576, 512, 64}, {0, 64, 0, 512}}, nullptr},
      {"one host stretch into two file stretches", {{0, 64, 0, 64}, {0, 64, 512, 64}}, nullptr},
      {"overlapping and agreeing", {{0, 64, 0, 512}, {0, 96, 32, 64}}, nullptr},
      {"ending exactly at the end of host memory", {{1, 4032, 0, 64}}, nullptr},
      {"one byte past the end of host memory",
       {{1, 4033, 0, 64}},
       "output host slice 0 (page 1, offset 4033, 64 bytes) lies outside host memory of 8192 "
       "bytes"},
      {"one file stretch from two host stretches",
       {{0, 64, 0, 512}, {0, 1024, 256, 64}},
       "output host slice 1 fills file offset 256 from host offset 1024, which output host slice "
       "0 fills from host offset 320"},
      {"the conflict earlier in the file than in the list",
       {{0, 1024, 256, 64}, {0, 64, 0, 512}},
       "output host slice 0 fills file offset 256 from host offset 1024, which output host slice "
       "1 fills from host offset 320"},
      // Slices that start at one place are taken in the list's order.
      {"two slices starting at one file offset",
       {{0, 640, 0, 64}, {0, 64, 0, 512}},
       "output host slice 1 fills file offset 0 from host offset 64, which output host slice 0 "
       "fills from host offset 640"},
      {"the command page's bytes are host memory like any other", {{1, 0, 512, 64}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    HostLayout layout = f.staged.layout;
    layout.protocol.calls[0].outputs = c.slices;
    layout.protocol.command_offset = 4095;  // refused by staging, unread by collecting
    const auto host = f.staged.memory.bytes();
    for (std::size_t h = 0; h < host.size(); ++h) {
      host[h] = static_cast<std::byte>(h * 13 + h / 256);
    }
    std::vector<Bytes> outputs = {Bytes(512, std::byte{0xEE}), Bytes(64, std::byte{0xEE})};
    const auto collected =
        collect_outputs(layout, f.staged.graph, f.staged.memory, write_views(outputs));
    std::vector<Bytes> expected = {Bytes(512, std::byte{0xEE}), Bytes(64, std::byte{0xEE})};
    if (c.refusal == nullptr) {
      ASSERT_TRUE(collected.has_value()) << collected.error().message();
      for (const HostSlice& slice : c.slices) {
        for (std::uint64_t k = 0; k < slice.size; ++k) {
          const std::uint64_t file = slice.file_offset + k;
          (file < 512 ? expected[0][file] : expected[1][file - 512]) =
              host[slice.page * 4096 + slice.page_offset + k];
        }
      }
    } else {
      ASSERT_FALSE(collected.has_value());
      EXPECT_EQ(collected.error().message(), c.refusal);
    }
    EXPECT_EQ(outputs, expected);
  }
}

// Random input slices over the fixture's two bindings, in any order, some overlapping and
// agreeing, some overlapping and not: staging refuses exactly when two slices fill one host byte
// from different file bytes, as a comparison of every pair finds, and otherwise leaves exactly
// the bytes the slices name.
TEST(StageInputsProperties, RefusesExactlyTheSlicesThatDisagree) {
  std::mt19937_64 rng(0x6F7665726C6170ull);
  const auto pick = [&rng](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
  };
  int staged_count = 0;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Fixture f;
    std::vector<HostSlice> slices;
    for (std::uint64_t n = pick(1, 6); n > 0; --n) {
      // A stretch of one binding's file, at its own place in host memory or near another's,
      // shifted by a few bytes now and then so that some overlaps disagree.
      const bool in_b = pick(0, 3) == 0;
      const std::uint64_t size = pick(0, in_b ? 64 : 200);
      const std::uint64_t file = in_b ? 512 + pick(0, 64 - size) : pick(0, 512 - size);
      std::uint64_t host = 64 + file;
      if (pick(0, 2) == 0) {
        host = host + pick(0, 8) - 4;
      } else if (pick(0, 4) == 0) {
        host = 2048 + pick(0, 1800);  // below the command page
      }
      slices.push_back({static_cast<std::uint32_t>(host / 4096), host % 4096, file, size});
    }
    bool disagree = false;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      for (std::size_t j = i + 1; j < slices.size(); ++j) {
        const HostSlice& a = slices[i];
        const HostSlice& b = slices[j];
        const std::uint64_t a_host = a.page * 4096 + a.page_offset;
        const std::uint64_t b_host = b.page * 4096 + b.page_offset;
        const bool overlap =
            a.size != 0 && b.size != 0 && a_host < b_host + b.size && b_host < a_host + a.size;
        disagree = disagree || (overlap && a_host - a.file_offset != b_host - b.file_offset);
      }
    }
    HostLayout layout = f.staged.layout;
    layout.protocol.calls[0].inputs = slices;
    const auto staged =
        stage_inputs(layout, f.staged.graph, read_views(f.files), 7, f.staged.memory);
    ASSERT_EQ(staged.has_value(), !disagree) << (staged ? "staged" : staged.error().message());
    if (staged) {
      ++staged_count;
      const auto host = f.staged.memory.bytes();
      ASSERT_EQ(Bytes(host.begin(), host.end()),
                expected_host(f, layout, 7, f.staged.memory.size()));
    } else {
      ++refused;
      EXPECT_TRUE(all_zero(f.staged.memory));
    }
  }
  EXPECT_GT(staged_count, 800);
  EXPECT_GT(refused, 800);
}

}  // namespace
}  // namespace vorelk_runtime
