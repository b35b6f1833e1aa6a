// What a run counts of a binding whose region slices share file bytes: a broadcast input (one
// file sent to several tiles) and outputs that write the same host bytes. Each slice's bytes are
// counted once, so the intact bytes never exceed the bytes, and a binding is intact exactly when
// every byte of every one of its slices arrived.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device_test_support.hpp"

namespace vorelk_device {

inline void PrintTo(const BindingResult& r, std::ostream* out) {
  *out << "{" << r.name << ", bytes " << r.bytes << ", intact " << r.intact_bytes << ", transfers "
       << r.transfers << ", packets " << r.packets << "}";
}

namespace {

using test_support::binding;
using test_support::damage_lines;
using test_support::graph;
using test_support::region;
using test_support::stage;
using test_support::Staged;

struct CountsCase {
  const char* name;
  std::vector<vorelk_package::Binding> inputs;
  std::vector<vorelk_package::Binding> outputs;
  TileFill fill;
  std::vector<BindingResult> input_results;
  std::vector<BindingResult> output_results;
  bool intact;
  std::vector<Damage::Kind> damage;
};

TEST(BindingCounts, SharedFileBytesAreCountedOncePerSliceAndAgreeWithTheStatus) {
  using Kind = Damage::Kind;
  const std::vector<CountsCase> cases{
      {"a broadcast input on tiles 1 and 2",
       {binding("tokens", {region(1, 0x51000, 0, 1024), region(2, 0x51000, 0, 1024)})},
       {},
       TileFill::pattern(),
       {{"tokens", 2048, 2048, 2, 2}},
       {},
       true,
       {}},
      {"a broadcast input sharing half its bytes",
       {binding("tokens", {region(1, 0x51000, 0, 1024), region(2, 0x51000, 512, 1024)})},
       {},
       TileFill::pattern(),
       {{"tokens", 2048, 2048, 2, 2}},
       {},
       true,
       {}},
      // Slice 1's data lands on the last 128 host bytes of slice 0, which differ.
      {"outputs writing the same host bytes",
       {},
       {binding("sums", {region(1, 0x60000, 0, 256), region(2, 0x60000, 128, 256)})},
       TileFill::pattern(),
       {},
       {{"sums", 512, 384, 2, 2}},
       false,
       {Kind::PlaceOverwritten, Kind::BytesDiffer}},
      // The same, of equal bytes: every byte arrived as it left, yet the write is damage.
      {"outputs writing the same host bytes alike",
       {},
       {binding("sums", {region(1, 0x60000, 0, 256), region(2, 0x60000, 128, 256)})},
       TileFill::zero(),
       {},
       {{"sums", 512, 512, 2, 2}},
       false,
       {Kind::PlaceOverwritten}},
      {"a broadcast input read back by two outputs",
       {binding("tokens", {region(1, 0x51000, 0, 1024), region(2, 0x51000, 0, 1024)})},
       {binding("first", {region(1, 0x51000, 0, 1024)}),
        binding("second", {region(2, 0x51000, 0, 1024)})},
       TileFill::pattern(),
       {{"tokens", 2048, 2048, 2, 2}},
       {{"first", 1024, 1024, 1, 4}, {"second", 1024, 1024, 1, 4}},
       true,
       {}},
  };
  for (const CountsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Staged s = stage(graph(c.inputs, c.outputs), 11);
    RunOptions options;
    options.tile_fill = c.fill;
    const auto report = run_host_exchange(s.layout, s.graph, s.memory, options);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->inputs, c.input_results);
    EXPECT_EQ(report->outputs, c.output_results);
    EXPECT_EQ(report->intact(), c.intact) << ::testing::PrintToString(damage_lines(*report));
    std::vector<Damage::Kind> kinds;
    for (const Damage& damage : report->damage) {
      kinds.push_back(damage.kind);
    }
    EXPECT_EQ(kinds, c.damage) << ::testing::PrintToString(damage_lines(*report));
  }
}

}  // namespace
}  // namespace vorelk_device
