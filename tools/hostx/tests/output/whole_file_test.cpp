#include "output/whole_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hostx {
namespace {

namespace fs = std::filesystem;

class OutputWriting : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("hostx-output-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder_;
};

TEST_F(OutputWriting, WritesANewFileAndReplacesAnOldOneWhole) {
  const fs::path map = folder_ / "map.svg";
  ASSERT_TRUE(write_file_whole(map.string(), "<svg/>\n").has_value());
  EXPECT_EQ(content(map), "<svg/>\n");

  const std::string longer(100'000, 'x');
  ASSERT_TRUE(write_file_whole(map.string(), longer).has_value());
  EXPECT_EQ(content(map), longer);
  ASSERT_TRUE(write_file_whole(map.string(), "short").has_value());
  EXPECT_EQ(content(map), "short");
  EXPECT_EQ(names(), std::vector<std::string>{"map.svg"});
}

TEST_F(OutputWriting, MissingFolderIsNotCreated) {
  const fs::path map = folder_ / "missing" / "map.svg";
  const auto written = write_file_whole(map.string(), "<svg/>");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot write " + map.string() + ": No such file or directory");
  EXPECT_TRUE(names().empty());
}

TEST_F(OutputWriting, FolderInTheWayIsLeftAsItWasWithNoTemporaryBesideIt) {
  const fs::path map = folder_ / "map.svg";
  fs::create_directory(map);
  std::ofstream(map / "inside") << "kept";
  const auto written = write_file_whole(map.string(), "<svg/>");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot write " + map.string() + ": Is a directory");
  EXPECT_EQ(names(), std::vector<std::string>{"map.svg"});
  EXPECT_EQ(content(map / "inside"), "kept");
}

TEST_F(OutputWriting, StaleTemporaryOfTheSameNameIsSteppedAround) {
  const fs::path map = folder_ / "map.svg";
  const std::string stale = map.string() + ".tmp-" + std::to_string(::getpid()) + "-0";
  std::ofstream(stale) << "stale";
  ASSERT_TRUE(write_file_whole(map.string(), "<svg/>").has_value());
  EXPECT_EQ(content(map), "<svg/>");
  EXPECT_EQ(content(stale), "stale");
}

}  // namespace
}  // namespace hostx
