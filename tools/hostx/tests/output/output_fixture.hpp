#pragma once

// A folder of its own per test for the tests of written output, with helpers to read back what is
// in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace hostx {

class OutputFolder : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = scratch_.path(); }

  static std::string content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // The names in the folder, sorted: a temporary left behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // The test's own folder, made fresh for it and removed after it.
  test::ScratchFolder scratch_;
  std::filesystem::path folder_;
};

}  // namespace hostx
