// The examples place their data as a compiler that keeps the program areas free would: none but
// examples/hazard.json, which shows a hazard, has one, in either mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/graph_json.hpp"
#include "vorelk/runtime.hpp"

namespace hostx {
namespace {

namespace rt = vorelk_runtime;

TEST(Examples, OnlyTheHazardExampleHasAHazard) {
  int laid_out = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORELK_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") {
      continue;
    }
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto graph = read_graph_file(entry.path().string());
    ASSERT_TRUE(graph.has_value());
    const auto layout = rt::build_host_layout(*graph);
    if (!layout) {
      EXPECT_EQ(name, "refused-output-tile.json") << layout.error().message();
      continue;
    }
    ++laid_out;
    for (const rt::ProgramMode mode : {rt::ProgramMode{}, rt::ProgramMode{true, 0}}) {
      const auto found =
          rt::find_layout_hazards(*graph, *layout, rt::FIXED_HOST_TILE_ADDRESSES, mode);
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_EQ(found->hazards.empty(), name != "hazard.json") << "split " << mode.split;
      EXPECT_TRUE(found->warnings.empty());
    }
  }
  EXPECT_GE(laid_out, 4);
}

}  // namespace
}  // namespace hostx
